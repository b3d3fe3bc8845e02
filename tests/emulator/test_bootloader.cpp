// The bootloader's answers: identification, start, one answer per Intel HEX record.
#include <map>
#include <ostream>
#include <vector>

#include "emulator/crc16.h"
#include "tests/emulator/emulatorline.h"

namespace {

using emu::Fault;
using Image = std::map<uint32_t, uint8_t>;

// Intel HEX records sent as raw bytes after the leading 3A: count, two address bytes, type, data,
// then a checksum that makes all bytes after 3A sum to zero modulo 256. Type 04 here sets the
// upper 16 address bits to 0x0800, so later data rows land at 0x0800xxxx.
const char *const kAddressRow = "3A 02 00 00 04 08 00 F2";        // :020000040800F2
// A type 00 data record of four bytes at offset 0x0010; its checksum is 0x100 minus
// (04+00+10+00+01+02+03+04 = 0x1E), which is 0xE2.
const char *const kDataRow = "3A 04 00 10 00 01 02 03 04 E2";    // :0400100001020304E2
// The type 01 end-of-file record; accepting it takes the modem out of the bootloader, as
// DownloadOfThreeRows checks.
const char *const kEndRow = "3A 00 00 00 01 FF";                  // :00000001FF
const char *const kBootModeRequest = "55 2B C0 05 08 48 01 AA 55 15 EE F2"; // AA 55 to item 72

class Bootloader : public EmulatorLine {
protected:
    // Every fixture starts with the emulated modem already in its bootloader, but rows are still
    // refused until Begin sends the start request.
    Bootloader() { modem.EnterBootloader(); }
    // The start request 50 must be answered "Done.." before any record is accepted; a fatal
    // failure here ends only this helper, so the calling test goes on and its own checks fail as
    // well.
    void Begin() { ASSERT_EQ(Exchange(Hex("50")), Text("Done..")); }
};

TEST_F(Bootloader, DownloadOfThreeRows)
{
    // The identification request 49 answers with the version text, "BL v2.1" unless
    // SetBootloaderVersion changed it.
    EXPECT_EQ(Exchange(Hex("49")), Text("BL v2.1"));
    Begin();
    EXPECT_EQ(Exchange(Hex(kAddressRow)), Text("Ok.."));
    EXPECT_EQ(Exchange(Hex(kDataRow)), Text("Ok.."));
    // Data rows keep the modem in the bootloader; only the end-of-file record ends it.
    EXPECT_TRUE(modem.InBootloader());
    EXPECT_EQ(Exchange(Hex(kEndRow)), Text("Ok.."));
    // BootRows logs each accepted record exactly as received and in order, the end-of-file record
    // included.
    EXPECT_EQ(modem.BootRows(), (std::vector<bytes>{Hex(kAddressRow), Hex(kDataRow), Hex(kEndRow)}));
    EXPECT_FALSE(modem.InBootloader());
    // Leaving the bootloader by the end-of-file record counts as exactly one restart.
    EXPECT_EQ(modem.RestartCount(), 1);
}

TEST_F(Bootloader, VersionTextIsSettable)
{
    modem.SetBootloaderVersion("BL 3");
    EXPECT_EQ(Exchange(Hex("49")), Text("BL 3"));
}

struct BadRow {
    const char *name;
    const char *frame;
};

class BadRows : public Bootloader, public ::testing::WithParamInterface<BadRow> {};

// A refused record is answered "Err." and leaves no trace: it is not logged, programs no byte, and
// the modem stays in the bootloader.
TEST_P(BadRows, AreRefused)
{
    Begin();
    EXPECT_EQ(Exchange(Hex(GetParam().frame)), Text("Err."));
    EXPECT_EQ(modem.BootRows(), std::vector<bytes>{});
    EXPECT_EQ(modem.BootImage(), Image{});
    EXPECT_TRUE(modem.InBootloader());
}

// Each row breaks one rule: the checksum off by one, fewer data bytes than the count says, record
// type 06, an address record whose data is not exactly two bytes, an end-of-file record carrying
// data, and a lone 3A with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    Records, BadRows,
    ::testing::Values(BadRow{"WrongChecksum", "3A 04 00 10 00 01 02 03 04 E3"},
                      BadRow{"ShorterThanItsCount", "3A 04 00 10 00 01 02 E2"},
                      BadRow{"UnknownType", "3A 00 00 00 06 FA"},
                      BadRow{"AddressRecordOfOneByte", "3A 01 00 00 04 08 F3"},
                      BadRow{"AddressRecordOfThreeBytes", "3A 03 00 00 04 08 00 00 F1"},
                      BadRow{"EndOfFileWithData", "3A 01 00 00 01 00 FE"},
                      BadRow{"EmptyRow", "3A"}),
    [](const auto &info) { return std::string(info.param.name); });

// The image a download leaves: which address each data byte lands on.
struct ImageCase {
    const char *name;
    // Sent in order after Begin, each expected to be answered "Ok..".
    std::vector<const char *> rows;
    // The whole of BootImage is compared, so no byte beyond these may appear.
    Image image;
};

class Programming : public Bootloader, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(Programming, PlacesTheDataBytes)
{
    Begin();
    // The row text goes into the failure message, so a refusal names the row that caused it.
    for (const char *row : GetParam().rows) ASSERT_EQ(Exchange(Hex(row)), Text("Ok..")) << row;
    EXPECT_EQ(modem.BootImage(), GetParam().image);
}

// kDataRow with no address record: the offset 0x0010 is the address, on a base of 0.
const Image kDataRowAt10{{0x10, 0x01}, {0x11, 0x02}, {0x12, 0x03}, {0x13, 0x04}};
// kDataRow after kAddressRow: 0x0800 shifted up 16 bits, plus 0x0010.
const Image kDataRowAt08000010{{0x08000010, 0x01}, {0x08000011, 0x02}, {0x08000012, 0x03}, {0x08000013, 0x04}};

// Segment records (type 02) add segment times 16 and keep the offset within 16 bits: 0x1234 gives
// 0x12340 + 0x0010 = 0x12350; with 0x1000 the offsets past 0xFFFF wrap to 0x10000, not 0x20000;
// 0xFFFF gives 0xFFFF0 + 0x0010 = 0x100000, kept at 0 as addresses wrap at 1 MiB. Linear bases
// (type 04) do not wrap: 0x10000 + 0xFFFE runs on to 0x20000. Start address records (types 03 and
// 05) program nothing, the latest address record wins, and a later data row overwrites the byte at
// 0x12.
INSTANTIATE_TEST_SUITE_P(
    Records, Programming,
    ::testing::Values(
        ImageCase{"NoAddressRecord", {kDataRow}, kDataRowAt10},
        ImageCase{"LinearAddress", {kAddressRow, kDataRow}, kDataRowAt08000010},
        ImageCase{"SegmentAddress", {"3A 02 00 00 02 12 34 B6", kDataRow},
                  {{0x12350, 0x01}, {0x12351, 0x02}, {0x12352, 0x03}, {0x12353, 0x04}}},
        ImageCase{"SegmentOffsetsWrapWithin64KiB", {"3A 02 00 00 02 10 00 EC", "3A 04 FF FE 00 A1 A2 A3 A4 75"},
                  {{0x1FFFE, 0xA1}, {0x1FFFF, 0xA2}, {0x10000, 0xA3}, {0x10001, 0xA4}}},
        ImageCase{"SegmentsReach1MiB", {"3A 02 00 00 02 FF FF FE", "3A 02 00 10 00 B1 B2 8B"},
                  {{0x00000, 0xB1}, {0x00001, 0xB2}}},
        ImageCase{"LinearAddressesRunAcross64KiB", {"3A 02 00 00 04 00 01 F9", "3A 04 FF FE 00 A1 A2 A3 A4 75"},
                  {{0x1FFFE, 0xA1}, {0x1FFFF, 0xA2}, {0x20000, 0xA3}, {0x20001, 0xA4}}},
        ImageCase{"LatestAddressRecordCounts", {"3A 02 00 00 02 12 34 B6", kAddressRow, kDataRow}, kDataRowAt08000010},
        ImageCase{"LaterDataOverwrites", {kDataRow, "3A 01 00 12 00 C1 2C"},
                  {{0x10, 0x01}, {0x11, 0x02}, {0x12, 0xC1}, {0x13, 0x04}}},
        ImageCase{"StartAddressRecordsProgramNothing",
                  {"3A 04 00 00 03 12 34 56 78 E5", "3A 04 00 00 05 08 00 01 23 CB", kDataRow}, kDataRowAt10},
        ImageCase{"EmptyDataRecord", {"3A 00 00 00 00 00"}, {}},
        ImageCase{"EndOfFileKeepsTheImage", {kAddressRow, kDataRow, kEndRow}, kDataRowAt08000010}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Bootloader, ImageClearedWhenEnteredAgain)
{
    Begin();
    ASSERT_EQ(Exchange(Hex(kDataRow)), Text("Ok.."));
    // Entered again directly, with no end-of-file record in between.
    modem.EnterBootloader();
    EXPECT_EQ(modem.BootImage(), Image{});
    // The address base goes with it.
    Begin();
    // The linear base set here must not outlive the next EnterBootloader; if it did, the data row
    // below would land at 0x08000010 instead of kDataRowAt10.
    ASSERT_EQ(Exchange(Hex(kAddressRow)), Text("Ok.."));
    modem.EnterBootloader();
    // Begin is needed again after each re-entry, since rows before the start request are refused.
    Begin();
    ASSERT_EQ(Exchange(Hex(kDataRow)), Text("Ok.."));
    EXPECT_EQ(modem.BootImage(), kDataRowAt10);
}

TEST_F(Bootloader, ImageClearedByTheBootModeCommand)
{
    Begin();
    ASSERT_EQ(Exchange(Hex(kDataRow)), Text("Ok.."));
    ASSERT_EQ(Exchange(Hex(kEndRow)), Text("Ok.."));
    // After the end-of-file record the modem has left the bootloader, yet BootImage still holds
    // the programmed bytes.
    ASSERT_FALSE(modem.InBootloader());
    EXPECT_EQ(modem.BootImage(), kDataRowAt10);
    // The boot-mode request is answered with an ordinary status frame, status 0, and only then
    // does the line go back to the bootloader, which empties the image.
    EXPECT_EQ(Exchange(Hex(kBootModeRequest)), Hex("55 2B C0 06 05 00 CB 49 11")); // status 0
    EXPECT_TRUE(modem.InBootloader());
    EXPECT_EQ(modem.BootImage(), Image{});
}

TEST_F(Bootloader, RowBeforeStartIsRefused)
{
    // Without the start request even a well-formed data row is refused.
    EXPECT_EQ(Exchange(Hex(kDataRow)), Text("Err."));
}

struct Case {
    const char *name;
    Fault fault;
    bytes answer;
};

class RowFaults : public Bootloader, public ::testing::WithParamInterface<Case> {};

TEST_P(RowFaults, SpoilTheRowAnswer)
{
    Begin();
    // Set after Begin, so the fault spoils only the row's answer, not "Done..".
    modem.SetFault(GetParam().fault);
    EXPECT_EQ(Exchange(Hex(kDataRow)), GetParam().answer);
}

// Added bytes follow "Ok..", a raw answer replaces it, silence leaves nothing and a delay still
// lets the whole answer arrive; WrongSum spoils MODBUS packets only, so the row's text answer is
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Bootloader, RowFaults,
    ::testing::Values(Case{"Silence", MakeFault(Fault::Silence), {}},
                      Case{"Slow", MakeFault(Fault::Delay, 100), Text("Ok..")},
                      Case{"LineEnd", MakeFault(Fault::TrailingBytes, 0, Hex("0D 0A")), Text("Ok..\r\n")},
                      Case{"ZeroAndJunk", MakeFault(Fault::TrailingBytes, 0, Hex("00 41 42")), Hex("4F 6B 2E 2E 00 41 42")},
                      Case{"OtherText", MakeFault(Fault::RawAnswer, 0, Text("Bad!")), Text("Bad!")},
                      Case{"PacketFaultsDoNotApply", MakeFault(Fault::WrongSum), Text("Ok..")}),
    [](const auto &info) { return std::string(info.param.name); });

// What the new firmware holds once the download ends, or does not end: the factory's settings
// only after a completed download with the reset asked for; the about text either way as set.
struct SettingsCase {
    const char *name;
    bool factoryReset;
    bool complete; // the end-of-file record sent
    // The expected content of item 195 after the download.
    bytes classAfter;
};

// Lets gtest print the parameter by its name in failure messages.
std::ostream &operator<<(std::ostream &out, const SettingsCase &c) { return out << c.name; }

class SettingsAfterDownload : public Bootloader, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsAfterDownload, AreResetOnlyByACompletedDownloadAskedToReset)
{
    // Item 195 starts at 0x02 so a reset shows up as 0x00; item 4 holds the about text, which must
    // survive in every case.
    modem.SetItem(195, {0x02});
    modem.SetAboutText("modem v2.0");
    modem.SetFactoryResetOnDownload(GetParam().factoryReset);
    Begin();
    ASSERT_EQ(Exchange(Hex(kDataRow)), Text("Ok.."));
    // Without the end-of-file record the download counts as cut off, so no reset happens even with
    // factoryReset set.
    if (GetParam().complete) {
        ASSERT_EQ(Exchange(Hex(kEndRow)), Text("Ok.."));
    }
    EXPECT_EQ(modem.Item(195), GetParam().classAfter);
    EXPECT_EQ(modem.Item(4), Text("modem v2.0"));
}

// Only the case with both flags true resets item 195 to 0x00.
INSTANTIATE_TEST_SUITE_P(Emulator, SettingsAfterDownload,
                         ::testing::Values(SettingsCase{"ResetAfterCompleteDownload", true, true, {0x00}},
                                           SettingsCase{"KeptWithoutTheReset", false, true, {0x02}},
                                           SettingsCase{"KeptWhenCutOff", true, false, {0x02}}),
                         [](const auto &info) { return std::string(info.param.name); });

// A MODBUS write of one byte to an item, tunnelled to address 85.
bytes WriteRequest(uint8_t item, uint8_t value)
{
    // Header C0, command 05 for a write, length 7 counting the whole packet with its sum, the
    // item, a count of 1, the value.
    bytes packet = {0xC0, 0x05, 0x07, item, 0x01, value};
    uint8_t sum = 0;
    // The additive sum wraps modulo 256: item 195, value 2 gives C0+05+07+C3+01+02 = 0x192, so
    // 0x92.
    for (uint8_t byte : packet) sum = uint8_t(sum + byte);
    packet.push_back(sum);
    // 0x55 is the modem's address (85) and 0x2B the tunnel function.
    bytes frame = {0x55, 0x2B};
    frame.insert(frame.end(), packet.begin(), packet.end());
    // The CRC covers address, function and packet and goes on the line low byte first.
    const uint16_t crc = emu::Crc16(frame);
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
    return frame;
}

TEST_F(Bootloader, ASettingRefusedAfterTheDownloadOnly)
{
    // Item 195 is to be refused once a download has completed.
    modem.RefuseAfterDownload(195);
    Begin();
    // An end-of-file record alone completes the download, with no data row before it.
    ASSERT_EQ(Exchange(Hex(kEndRow)), Text("Ok.."));
    const bytes refused = Exchange(WriteRequest(195, 0x02));
    // A status answer is 9 bytes: address, function, C0, 06, 05, status, sum and two CRC bytes, so
    // index 5 is the status.
    ASSERT_EQ(refused.size(), 9u);
    EXPECT_EQ(refused[5], 0xF8); // status -8
    // The refused write leaves item 195 at 0x00.
    EXPECT_EQ(modem.Item(195), bytes{0x00});
    // Another item is still written normally, with status 0.
    EXPECT_EQ(Exchange(WriteRequest(194, 0x00))[5], 0x00);
    EXPECT_EQ(modem.Item(194), bytes{0x00});
}

} // namespace
