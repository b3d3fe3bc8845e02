/*
 * Parses the integers typed on every page: TakeBase strips any base prefix after the sign, then
 * ParseInteger accumulates the digits in 64 bits against the int32 bound.
 */
#include "device/integerrule.h"

#include <cstddef>
#include <limits>
#include <string_view>

namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The base its prefix announces; removes the prefix from digits.
int TakeBase(std::string_view &digits)
{
    auto take = [&digits](size_t length, int base) {
        digits.remove_prefix(length);
        return base;
    };
    // Only these prefixes change the base; a plain leading zero stays decimal, so "010" is 10 and
    // octal needs "&".
    if (digits.starts_with('$')) return take(1, 16);
    if (digits.starts_with("0x") || digits.starts_with("0X")) return take(2, 16);
    if (digits.starts_with('x') || digits.starts_with('X')) return take(1, 16);
    if (digits.starts_with('%')) return take(1, 2);
    if (digits.starts_with('&')) return take(1, 8);
    return 10;
}

} // namespace

bool ParseInteger(const std::string &text, int32_t &value)
{
    std::string_view rest = text;
    while (rest.starts_with(' ') || rest.starts_with('\t')) rest.remove_prefix(1);

    bool negative = false;
    if (rest.starts_with('+') || rest.starts_with('-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    const int base = TakeBase(rest);
    // A bare sign or prefix, such as "-" or "0x", has no digits left and fails.
    if (rest.empty()) return false;

    // The magnitude may reach 2^31 only for a negative number.
    const uint64_t limit = uint64_t{std::numeric_limits<int32_t>::max()} + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    for (char c : rest) {
        const int digit = DigitValue(c);
        if (digit < 0 || digit >= base) return false;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checked after each digit, so magnitude never exceeds 2^31 times 16 and cannot wrap;
        // trailing blanks fail as non-digits.
        if (magnitude > limit) return false;
    }
    // Negating through int64 keeps -2147483648 exact, since its magnitude equals the limit.
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}
