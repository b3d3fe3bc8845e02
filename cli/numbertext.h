#pragma once

#include <CLI/CLI.hpp>

#include <string>

// Numbers typed on the command line: decimal digits, or hex digits after "0x" or "0X"; no sign,
// no blanks. The window's other forms ("$1F", "x1F", "%101", "&17") and C's octal are refused,
// so that "010" is ten and a typo cannot turn into another number.
bool ReadNumberText(const std::string &text, unsigned long long &value);

// The transform of a numeric option, before its range check: "0x1F" becomes "31"; any other
// form is refused.
CLI::Validator NumberOption();

// What the help says of numbers.
constexpr const char *kNumberForms = "Numbers are decimal or hex after 0x (0x55 is 85); other prefixes are refused.";
