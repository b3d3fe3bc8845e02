/*
 * Table-driven tests of ParseInteger, which reads a 32-bit signed integer from text into an output
 * and returns whether it succeeded. One TEST_P runs three tables: plain decimal, numbers with a
 * base prefix, and rejected input. On failure the output must still hold the sentinel it was
 * seeded with, so a parser that writes a partial result is caught. On success it must hold the
 * case's value exactly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "device/integerrule.h"

namespace {

struct IntegerCase {
    const char *name;
    std::string text;
    bool ok;
    int32_t value; // expected value on success
};

void PrintTo(const IntegerCase &c, std::ostream *os) { *os << c.name; }

class IntegerRuleTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerRuleTest, ReadsTypedInteger)
{
    const IntegerCase &c = GetParam();
    // An arbitrary bit pattern that no case expects, so an output left untouched can be told apart
    // from one set to 0.
    constexpr int32_t untouched = 0x5A5A5A5A;
    int32_t value = untouched;
    EXPECT_EQ(ParseInteger(c.text, value), c.ok);
    // Failing cases carry 0 only as filler; their value field is never compared.
    EXPECT_EQ(value, c.ok ? c.value : untouched);
}

// Blanks and tabs may lead, one sign may follow them, and leading zeros still read as decimal. The
// range is exactly INT32_MIN to INT32_MAX, so 2147483648 fails while -2147483648 passes.
INSTANTIATE_TEST_SUITE_P(
    Decimal, IntegerRuleTest,
    testing::Values(IntegerCase{"Zero", "0", true, 0},
                    IntegerCase{"Plain", "10000", true, 10000},
                    IntegerCase{"LeadingZeros", "007", true, 7},
                    IntegerCase{"Plus", "+42", true, 42},
                    IntegerCase{"Minus", "-42", true, -42},
                    IntegerCase{"LeadingBlanksAndTabs", " \t 85", true, 85},
                    IntegerCase{"BlanksBeforeSign", "  -1", true, -1},
                    IntegerCase{"Max", "2147483647", true, 2147483647},
                    IntegerCase{"Min", "-2147483648", true, INT32_MIN},
                    IntegerCase{"JustAboveMax", "2147483648", false, 0},
                    IntegerCase{"JustBelowMin", "-2147483649", false, 0},
                    IntegerCase{"HugeNumber", "99999999999999999999999", false, 0}),
    [](const testing::TestParamInfo<IntegerCase> &info) { return std::string(info.param.name); });

// The prefix comes after the sign: $, 0x, 0X, x or X for hex, % for binary and & for octal. For
// example, $AA55 is 170 * 256 + 85 = 43605 and &17 is 8 + 7 = 15. Digits are read as a magnitude,
// not a bit pattern, so -$80000000 gives INT32_MIN while $FFFFFFFF and 0x80000000 overflow. So do
// %1 followed by 32 zeros (2^32) and &20000000000 (2 * 8^10 = 2^31).
INSTANTIATE_TEST_SUITE_P(
    Prefixed, IntegerRuleTest,
    testing::Values(IntegerCase{"DollarHex", "$AA55", true, 43605},
                    IntegerCase{"DollarHexLower", "$aa55", true, 43605},
                    IntegerCase{"DollarHexMixed", "$55aA", true, 0x55AA},
                    IntegerCase{"ZeroXHex", "0xFF", true, 255},
                    IntegerCase{"ZeroUpperXHex", "0XfF", true, 255},
                    IntegerCase{"XHex", "x10", true, 16},
                    IntegerCase{"UpperXHex", "X10", true, 16},
                    IntegerCase{"Binary", "%1011", true, 11},
                    IntegerCase{"Octal", "&17", true, 15},
                    IntegerCase{"SignBeforePrefix", "-$10", true, -16},
                    IntegerCase{"PlusBeforeZeroX", "+0x7f", true, 127},
                    IntegerCase{"BlanksBeforePrefix", "\t$FF", true, 255},
                    IntegerCase{"HexMax", "$7FFFFFFF", true, 2147483647},
                    IntegerCase{"HexMin", "-$80000000", true, INT32_MIN},
                    IntegerCase{"HexAllOnesTooBig", "$FFFFFFFF", false, 0},
                    IntegerCase{"HexTopBitTooBig", "0x80000000", false, 0},
                    IntegerCase{"BinaryTooBig", "%100000000000000000000000000000000", false, 0},
                    IntegerCase{"OctalTooBig", "&20000000000", false, 0}),
    [](const testing::TestParamInfo<IntegerCase> &info) { return std::string(info.param.name); });

// Rejected: nothing after blanks or a sign, a second sign or a blank after one, and any trailing
// character, even a blank. Also rejected: hex digits without a prefix, a prefix with no digits or
// with a sign after it, a digit outside the prefix's base, two prefixes, and a leading newline,
// which, unlike blanks and tabs, is not skipped.
INSTANTIATE_TEST_SUITE_P(
    Rejected, IntegerRuleTest,
    testing::Values(IntegerCase{"Empty", "", false, 0},
                    IntegerCase{"OnlyBlanks", "  \t", false, 0},
                    IntegerCase{"OnlyMinus", "-", false, 0},
                    IntegerCase{"OnlyPlus", "+", false, 0},
                    IntegerCase{"TwoSigns", "--1", false, 0},
                    IntegerCase{"BlankAfterSign", "- 1", false, 0},
                    IntegerCase{"TrailingBlank", "12 ", false, 0},
                    IntegerCase{"TrailingLetters", "12abc", false, 0},
                    IntegerCase{"DecimalPoint", "1.5", false, 0},
                    IntegerCase{"HexWithoutPrefix", "FF", false, 0},
                    IntegerCase{"HexDigitInDecimal", "1A", false, 0},
                    IntegerCase{"DollarAlone", "$", false, 0},
                    IntegerCase{"ZeroXAlone", "0x", false, 0},
                    IntegerCase{"XAlone", "x", false, 0},
                    IntegerCase{"PercentAlone", "%", false, 0},
                    IntegerCase{"AmpersandAlone", "&", false, 0},
                    IntegerCase{"SignAfterPrefix", "$-10", false, 0},
                    IntegerCase{"NotHex", "$G1", false, 0},
                    IntegerCase{"NotBinary", "%102", false, 0},
                    IntegerCase{"NotOctal", "&18", false, 0},
                    IntegerCase{"TwoPrefixes", "$0x10", false, 0},
                    IntegerCase{"LeadingNewline", "\n5", false, 0}),
    [](const testing::TestParamInfo<IntegerCase> &info) { return std::string(info.param.name); });

} // namespace
