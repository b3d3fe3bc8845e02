/*
 * Table-driven tests for three text helpers: HexTextToBytes turns hex pairs into bytes and reports
 * success, BytesToHexText writes bytes as upper-case pairs, and RemoveChar writes a copy of a
 * string with one character dropped. Each suite runs one TEST_P over its case table. The output is
 * seeded with something other than the expected result ("old", or a before vector), so a helper
 * that leaves it alone or only appends is caught. PrintTo gives gtest each case's name for failure
 * messages, and the lambdas name the generated tests after it.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "device/hextext.h"

namespace {

// before is what data holds going in and after is what it must hold afterwards; together they tell
// the two kinds of failure apart.
struct HexTextCase {
    const char *name;
    std::string text;
    bytes before;
    bool ok;
    bytes after;
};

void PrintTo(const HexTextCase &c, std::ostream *os) { *os << c.name; }

class HexTextToBytesTest : public testing::TestWithParam<HexTextCase> {};

TEST_P(HexTextToBytesTest, ParsesOrLeavesBytesAsDocumented)
{
    const HexTextCase &c = GetParam();
    bytes data = c.before;
    EXPECT_EQ(HexTextToBytes(c.text, data), c.ok);
    EXPECT_EQ(data, c.after);
}

// Separators are space and the punctuation in EverySeparator. Pairs are formed after the
// separators are dropped, so "1 2" is one byte. Text shorter than two characters, or an odd count
// of hex digits, fails and keeps data as it was. Any other character, including tab, fails and
// empties data. Length is counted before separators are dropped, so "" fails while two spaces
// succeed with an empty result.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexTextToBytesTest,
    testing::Values(
        HexTextCase{"SpacedBytes", "04 03 31 C5 00 08 5A 98", {0x77},
                    true, {0x04, 0x03, 0x31, 0xC5, 0x00, 0x08, 0x5A, 0x98}},
        HexTextCase{"DashAndColon", "04-03:31", {}, true, {0x04, 0x03, 0x31}},
        HexTextCase{"NoSeparators", "040331", {}, true, {0x04, 0x03, 0x31}},
        HexTextCase{"EverySeparator", "a!b,c-d.e:f;0?1", {}, true, {0xAB, 0xCD, 0xEF, 0x01}},
        HexTextCase{"LowerCase", "ab cd", {}, true, {0xAB, 0xCD}},
        HexTextCase{"PairAcrossSeparator", "1 2", {}, true, {0x12}},
        HexTextCase{"OneCharTooShort", "4", {0x01, 0x02}, false, {0x01, 0x02}},
        HexTextCase{"EmptyTooShort", "", {0x01}, false, {0x01}},
        HexTextCase{"OddKeepsOldBytes", "abc", {0x11, 0x22}, false, {0x11, 0x22}},
        HexTextCase{"NotHexEmpties", "0G", {0x11}, false, {}},
        HexTextCase{"LaterPairNotHexEmpties", "0102zz", {0x11}, false, {}},
        HexTextCase{"TabIsNoSeparator", "01\t2", {0x11}, false, {}},
        HexTextCase{"TwoSpacesEmptyOk", "  ", {0x11}, true, {}}),
    [](const testing::TestParamInfo<HexTextCase> &info) { return std::string(info.param.name); });

struct BytesToHexCase {
    const char *name;
    bytes data;
    // How many leading bytes to write; in every case it is at most the size of data.
    size_t count;
    std::string separator;
    std::string text;
};

void PrintTo(const BytesToHexCase &c, std::ostream *os) { *os << c.name; }

class BytesToHexTextTest : public testing::TestWithParam<BytesToHexCase> {};

TEST_P(BytesToHexTextTest, GivesUpperCasePairs)
{
    const BytesToHexCase &c = GetParam();
    // Seeded with "old", so each expected value proves the text is replaced rather than appended
    // to.
    std::string text = "old";
    BytesToHexText(text, c.data, c.count, c.separator);
    EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BytesToHexTextTest,
    testing::Values(BytesToHexCase{"TwoBytes", {0x0A, 0xFF}, 2, " ", "0A FF"},
                    BytesToHexCase{"OneByteNoSeparator", {0x0A}, 1, " ", "0A"},
                    BytesToHexCase{"CountBelowSize", {0x0A, 0xFF}, 1, " ", "0A"},
                    BytesToHexCase{"ZeroCountEmpty", {0x0A, 0xFF}, 0, " ", ""},
                    BytesToHexCase{"LongSeparator", {0x00, 0xbc, 0x7f}, 3, ", ", "00, BC, 7F"},
                    BytesToHexCase{"EmptySeparator", {0x0A, 0xFF}, 2, "", "0AFF"}),
    [](const testing::TestParamInfo<BytesToHexCase> &info) { return std::string(info.param.name); });

struct RemoveCharCase {
    const char *name;
    std::string character;
    std::string source;
    std::string text;
};

void PrintTo(const RemoveCharCase &c, std::ostream *os) { *os << c.name; }

class RemoveCharTest : public testing::TestWithParam<RemoveCharCase> {};

TEST_P(RemoveCharTest, RemovesEveryOccurrenceOnly)
{
    const RemoveCharCase &c = GetParam();
    // Seeded with "old" as well. The expected text is source with every copy of character removed,
    // and source is unchanged when the character is absent or source is empty.
    std::string text = "old";
    RemoveChar(text, c.character, c.source);
    EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveCharTest,
    testing::Values(RemoveCharCase{"Backslashes", "\\", "\\a\\b\\\\c/d\\", "abc/d"},
                    RemoveCharCase{"BackslashAbsent", "\\", "04 03/31", "04 03/31"},
                    RemoveCharCase{"Dash", "-", "04-03-31", "040331"},
                    RemoveCharCase{"EmptySource", "\\", "", ""}),
    [](const testing::TestParamInfo<RemoveCharCase> &info) { return std::string(info.param.name); });

} // namespace
