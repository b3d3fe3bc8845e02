/*
 * Reads command-line numbers in decimal or in hex after 0x, and rewrites them as decimal text
 * before the option's range check.
 */
#include "cli/numbertext.h"

#include <cerrno>
#include <cstdlib>

bool ReadNumberText(const std::string &text, unsigned long long &value)
{
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const std::string digits = hex ? text.substr(2) : text;
    // This also refuses a bare "0x", signs, blanks and a leading "$" or "%".
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return false;
    errno = 0;
    value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    // strtoull sets ERANGE above 2^64-1, which makes the read fail.
    return errno == 0;
}

CLI::Validator NumberOption()
{
    return CLI::Validator(
        [](std::string &text) {
            unsigned long long value = 0;
            if (!ReadNumberText(text, value)) return "must be a decimal number or hex after 0x, not " + text;
            // The value is passed on as decimal text, so "0x1F" becomes "31"; returning an empty
            // text accepts the value.
            text = std::to_string(value);
            return std::string();
        },
        "");
}
