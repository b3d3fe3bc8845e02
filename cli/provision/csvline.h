#pragma once

#include <optional>
#include <string>
#include <vector>

// Comma-separated records of one line each, fields quoted the usual way ("a ""b""", c).

// The fields of one line (its CR, if any, dropped); nullopt when a quote is out of place.
std::optional<std::vector<std::string>> SplitCsvLine(std::string line);

// A field as written: quoted when it holds a comma or a quote; line breaks become blanks so
// that a record stays one line.
std::string CsvField(const std::string &text);
