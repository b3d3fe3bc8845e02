#pragma once

#include <cstdint>
#include <string>

// How every page reads a typed integer: optional leading blanks or tabs, an optional "+" or
// "-", then decimal digits, or hex digits after "$", "0x" or "x" (the x in either case),
// binary digits after "%", or octal digits after "&". Nothing may follow. The signed value
// must lie within -2147483648 .. 2147483647 in every base: "$FFFFFFFF" is too big, not -1.
// Returns false, value untouched, when the text is no such integer.
bool ParseInteger(const std::string &text, int32_t &value);
