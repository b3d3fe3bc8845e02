// The HEX text the firmware tests generate: known records, and the shape of a generated image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/hexrecords.h"

namespace {

using Lines = std::vector<std::string>;

// Pairs the arguments of HexRecord with the full line it must give. The last two digits are the
// Intel HEX checksum, the two's complement of the byte sum: 02+00+00+04+08+00 = 0E gives F2.
struct RecordCase {
    const char *name;
    uint16_t offset;
    uint8_t type;
    bytes data;
    std::string line;
};

std::ostream &operator<<(std::ostream &out, const RecordCase &recordCase) { return out << recordCase.name; }

class HexRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(HexRecordTest, DigitsAndChecksum)
{
    EXPECT_EQ(HexRecord(GetParam().offset, GetParam().type, GetParam().data), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Records, HexRecordTest,
    ::testing::Values(RecordCase{"LinearAddress", 0, 0x04, {0x08, 0x00}, ":020000040800F2"},
                      RecordCase{"Data", 0x0010, 0x00, {0x01, 0x02, 0x03, 0x04}, ":0400100001020304E2"},
                      RecordCase{"SixteenBytes", 0x0000, 0x00,
                                 {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
                                 ":10000000000102030405060708090A0B0C0D0E0F78"},
                      RecordCase{"HighOffset", 0xFFFE, 0x00, {0xA1, 0xA2, 0xA3, 0xA4}, ":04FFFE00A1A2A3A475"},
                      RecordCase{"EndOfFile", 0, 0x01, {}, ":00000001FF"}),
    [](const auto &info) { return std::string(info.param.name); });

// 4 KiB before the 64 KiB boundary and 4 KiB after it.
TEST(HexImageTest, AddressRecordAtStartAndAtTheBoundary)
{
    const HexImage image = MakeHexImage(0x0800F000, 8 * 1024, 1);
    // One address record, 256 sixteen-byte records for the 4 KiB before 0x08010000, a second
    // address record, 256 more and the end-of-file record make 515 lines.
    ASSERT_EQ(image.lines.size(), 1 + 256 + 1 + 256 + 1u);
    EXPECT_EQ(image.lines[0], ":020000040800F2");
    EXPECT_EQ(image.lines[1].substr(0, 9), ":10F00000");
    EXPECT_EQ(image.lines[256].substr(0, 9), ":10FFF000");
    // The upper address word goes from 0x0800 to 0x0801 when the data crosses into the next 64
    // KiB.
    EXPECT_EQ(image.lines[257], ":020000040801F1");
    EXPECT_EQ(image.lines[258].substr(0, 9), ":10000000");
    EXPECT_EQ(image.lines[513].substr(0, 9), ":100FF000");
    EXPECT_EQ(image.lines.back(), ":00000001FF");
    ASSERT_EQ(image.memory.size(), 8 * 1024u);
    EXPECT_EQ(image.memory.begin()->first, 0x0800F000u);
    EXPECT_EQ(image.memory.rbegin()->first, 0x08010FFFu);
}

TEST(HexImageTest, RecordCutAtTheBoundary)
{
    // Sixteen bytes from 0xFFF8 give eight before the boundary and eight after it, so the data is
    // split into two eight-byte records with an address record between them.
    const HexImage image = MakeHexImage(0x0000FFF8, 16, 1);
    ASSERT_EQ(image.lines.size(), 5u);
    EXPECT_EQ(image.lines[0], ":020000040000FA");
    EXPECT_EQ(image.lines[1].substr(0, 9), ":08FFF800");
    EXPECT_EQ(image.lines[2], ":020000040001F9");
    EXPECT_EQ(image.lines[3].substr(0, 9), ":08000000");
    EXPECT_EQ(image.lines[4], ":00000001FF");
}

TEST(HexImageTest, SeedChoosesTheBytes)
{
    // The same seed gives the same bytes, and a different seed gives different ones.
    EXPECT_EQ(MakeHexImage(0, 64, 1).memory, MakeHexImage(0, 64, 1).memory);
    EXPECT_NE(MakeHexImage(0, 64, 1).memory, MakeHexImage(0, 64, 2).memory);
}

TEST(HexFileContentTest, LinesEndWithCrLf)
{
    // Every line, the last included, ends with CR LF, and no lines give empty text.
    EXPECT_EQ(HexFileContent({":020000040800F2", ":00000001FF"}), ":020000040800F2\r\n:00000001FF\r\n");
    EXPECT_EQ(HexFileContent({}), "");
}

} // namespace
