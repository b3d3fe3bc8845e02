// flash and convert of the lora-modem binary against an emulated modem and its bootloader.
#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>

#include "tests/cli/climodem.h"
#include "tests/fixtures/hexrecords.h"
#include "tests/fixtures/sevenrows.h"

namespace {

using ItemWrites = std::vector<std::pair<uint8_t, bytes>>;

// Row is 1-based, and 0 keeps all seven rows. For example, (3, text) replaces the third row.
std::string SevenRowFile(size_t row = 0, const std::string &replacement = {})
{
    std::vector<std::string> rows = kSevenRows;
    if (row > 0) rows[row - 1] = replacement;
    return HexFileContent(rows);
}

TEST_F(CliModemTest, FlashWithBootProgramsARealSizeImage)
{
    // Builds a 64 KiB image at 0x08000000. The flash must send every line and leave the
    // bootloader's memory equal to the image.
    const HexImage image = MakeHexImage(0x08000000, 64 * 1024, 7);
    const CliRun run = Run({"--quiet", "flash", "--boot", folder.Write("fw.hex", HexFileContent(image.lines))});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "BootLoader: <BL v2.1>\n");
    EXPECT_EQ(run.err, "");
    // With --boot, the only item write is item 72, sent before the rows.
    EXPECT_EQ(Writes(), (ItemWrites{{72, {0xAA, 0x55}}}));
    EXPECT_EQ(modem.BootRows().size(), image.lines.size());
    EXPECT_EQ(modem.BootImage(), image.memory);
}

TEST_F(CliModemTest, ConvertThenFlashTheXehWithPlainProgressLines)
{
    const std::string hex = folder.Write("fw.hex", SevenRowFile());
    const CliRun convert = Run({"convert", hex});
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(convert.err, "lora-modem: wrote " + folder.Path("fw.xeh") + " (7 rows)\n");
    // Seven rows at 48 bytes each in the .xeh file.
    EXPECT_EQ(folder.Read("fw.xeh").size(), 7u * 48);
    // Convert works on files alone and sends nothing to the modem.
    EXPECT_TRUE(NothingReceived());

    // Without --boot, flash expects the modem to be in its bootloader already.
    modem.EnterBootloader();
    const CliRun run = Run({"flash", folder.Path("fw.xeh")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "BootLoader: <BL v2.1>\n");
    // Percentages are truncated: 1 of 7 gives 14, 2 of 7 gives 28 (from 28.57), and 6 of 7 gives
    // 85.
    EXPECT_EQ(run.err, "lora-modem: row 1 of 7 (14%)\nlora-modem: row 2 of 7 (28%)\nlora-modem: row 3 of 7 (42%)\n"
                       "lora-modem: row 4 of 7 (57%)\nlora-modem: row 5 of 7 (71%)\nlora-modem: row 6 of 7 (85%)\n"
                       "lora-modem: row 7 of 7 (100%)\n"
                       "lora-modem: Downloading is complete: 7 of 7 rows written\n");
    EXPECT_EQ(modem.BootRows(), kSevenFrames);
}

TEST_F(CliModemTest, ConvertToANamedFile)
{
    const CliRun run = Run({"--quiet", "convert", folder.Write("fw.hex", SevenRowFile()), folder.Path("named.xeh")});
    EXPECT_EQ(run.status, 0) << run.err;
    // Naming an output file means no fw.xeh is written beside the input.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"fw.hex", "named.xeh"}));
    EXPECT_EQ(folder.Read("named.xeh").substr(1, 18), "0006020000040800F2");
}

TEST_F(CliModemTest, CtrlCStopsFlashBetweenRowsAndSaysHowFar)
{
    modem.EnterBootloader();
    auto child = std::make_shared<std::atomic<pid_t>>(0);
    auto rows = std::make_shared<std::atomic<int>>(0);
    modem.SetTrace([child, rows](char direction, const bytes &frame) {
        // Counts received frames that start with 0x3A, the row frames. On the third it sends
        // SIGINT, so exactly 3 of 7 rows land.
        if (direction == '<' && frame.size() > 1 && frame[0] == 0x3A && ++*rows == 3) ::kill(child->load(), SIGINT);
    });
    const CliRun run = Run({"--quiet", "flash", folder.Write("fw.hex", SevenRowFile())},
                           [child](pid_t pid) { *child = pid; });
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lora-modem: stopped by Ctrl-C: 3 of 7 rows written\n");
    EXPECT_EQ(modem.BootRows().size(), 3u);
}

TEST_F(CliModemTest, SilentBootloaderFailsWithTheKernelText)
{
    // Without --boot and without EnterBootloader, no bootloader answers, so the kernel's no-answer
    // text is reported with 0 rows written.
    const CliRun run = Run({"--quiet", "flash", folder.Write("fw.hex", SevenRowFile())});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "lora-modem: Check boot mode / No answer (0 of 7 rows written)\n");
}

// A command refused before the port is touched: exit 2, one line, nothing sent. "%F" stands
// for the file's path.
struct RefusedInput {
    const char *name;
    std::string fileName;
    std::optional<std::string> content; // none: the file does not exist
    std::vector<std::string> args;
    std::string err;
};

std::ostream &operator<<(std::ostream &out, const RefusedInput &c) { return out << c.name; }

class RefusedInputTest : public CliModemTest, public ::testing::WithParamInterface<RefusedInput> {};

TEST_P(RefusedInputTest, ExitsTwoAndSendsNothing)
{
    // The path is formed even when no file is written. The "x" cases never touch a file.
    const std::string path = folder.Path(GetParam().fileName);
    if (GetParam().content) folder.Write(GetParam().fileName, *GetParam().content);
    ExpectRefused(GetParam().args, GetParam().err, path);
    // Checks that convert added no output file. A case with content leaves only its input.
    EXPECT_EQ(folder.Names().size(), GetParam().content ? 1u : 0u) << "convert wrote nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, RefusedInputTest,
    ::testing::Values(
        RefusedInput{"Missing", "fw.hex", std::nullopt, {"flash", "--boot", "%F"}, "lora-modem: %F: no such file\n"},
        RefusedInput{"BadChecksum", "fw.hex", SevenRowFile(3, ":10001000101112131415161718191A1B1C1D1E1F69"),
                    {"flash", "--boot", "%F"}, "lora-modem: %F: row 3 is no Intel HEX record: its checksum is wrong\n"},
        RefusedInput{"CountAgainstLength", "fw.hex", SevenRowFile(6, ":0500000001020304F1"), {"flash", "%F"},
                    "lora-modem: %F: row 6 is no Intel HEX record: its length does not match its byte count\n"},
        RefusedInput{"OddDigits", "fw.hex", SevenRowFile(2, ":100000000001020304050607080"), {"flash", "%F"},
                    "lora-modem: %F: row 2 is not hex text\n"},
        RefusedInput{"NotHex", "fw.hex", SevenRowFile(7, ":0000G001FF"), {"flash", "%F"},
                    "lora-modem: %F: row 7 is not hex text\n"},
        RefusedInput{"Empty", "fw.hex", "", {"flash", "%F"}, "lora-modem: %F: holds no records\n"},
        RefusedInput{"PartialRecord", "fw.xeh", std::string(49, '\x05'), {"flash", "--boot", "%F"},
                    "lora-modem: %F: Reading TypedFlashFile error\n"},
        RefusedInput{"ConvertRowTooLong", "fw.hex",
                    HexFileContent({":1100000000010203040506070809" "0A0B0C0D0E0F1067", ":00000001FF"}), {"convert", "%F"},
                    "lora-modem: %F: does not fit a .xeh file (rows of at most 44 characters, at most 65536 rows)\n"},
        RefusedInput{"ConvertBadChecksum", "fw.hex", SevenRowFile(1, ":020000040800F3"), {"convert", "%F"},
                    "lora-modem: %F: row 1 is no Intel HEX record: its checksum is wrong\n"},
        RefusedInput{"TestValueTooBig", "x", std::nullopt, {"test", "65536"},
                    "lora-modem: the test value must be an integer from 0 to 65535, not 65536\n"},
        RefusedInput{"ScanBackwards", "x", std::nullopt, {"scan", "--from", "9", "--to", "3"},
                    "lora-modem: --from 9 is above --to 3\n"}));

} // namespace
