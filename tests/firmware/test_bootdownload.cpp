// The download over the real kernel, through a pty, to the modem emulator's bootloader.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/modememulator.h"
#include "firmware/bootdownload.h"
#include "firmware/kernelbootlink.h"
#include "link/kernelunit_v2.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/tempfolder.h"
#include "tests/fixtures/hexrecords.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/sevenrows.h"
#include "tests/fixtures/modemfault.h"

namespace {

using Log = std::vector<std::string>;
using Frames = std::vector<bytes>;

const bytes kIdentifyFrame{0x49};
const bytes kStartFrame{0x50};
const std::string kTitle = "DownLoad Progress [Row-%]:";

// Seven valid records; the end-of-file record last, as in a real image.


Frames Session(const Frames &rows)
{
    // The frames the emulator should receive for one download: the identification frame, the start
    // frame, then one frame per row in order, so an empty row list gives just the first two.
    Frames frames{kIdentifyFrame, kStartFrame};
    frames.insert(frames.end(), rows.begin(), rows.end());
    return frames;
}

class BootDownloadTest : public ::testing::Test {
protected:
    // Bootloader mode is set before Start so the emulator answers as a bootloader from its first
    // frame; a failed open throws because the constructor cannot use ASSERT, and the patient
    // answer wait keeps a slow machine from failing exchanges.
    BootDownloadTest()
    {
        modem.EnterBootloader();
        modem.Start();
        if (!kernel.Open(pty.slavePath)) throw std::runtime_error(kernel.GetLastError());
        kernel.AnswerWaitMs = kPatientAnswerWaitMs;
    }

    // Every call of the download, in order, as one log line each.
    DownloadEvents Events()
    {
        DownloadEvents events;
        // Each callback appends one prefixed line to log, so a test compares the whole order of
        // calls as one vector.
        events.Status = [this](const std::string &text) { log.push_back("status " + text); };
        events.BootLoaderCaption = [this](const std::string &text) { log.push_back("label " + text); };
        events.ProgressCaption = [this](const std::string &text) { log.push_back("progress " + text); };
        // With no beforeRow set, the download always continues; a test's beforeRow can stop it or
        // act on the link between rows.
        events.BeforeRow = [this] {
            log.push_back("row");
            return beforeRow ? beforeRow() : true;
        };
        return events;
    }

    // Each call builds fresh callbacks, but they all append to the same log, so a second Download
    // in one test would add to the earlier lines.
    DownloadResult Download(const FlashRows &rows) { return DownloadFlashRows(link, rows, Events()); }

    PtyPair pty;
    emu::ModemEmulator modem{pty.master};
    TExchangeKernel kernel;
    KernelBootLink link{kernel};
    std::function<bool()> beforeRow;
    Log log;
};

TEST_F(BootDownloadTest, SevenRowsInOrderWithProgress)
{
    // The percentages are truncated toward zero: row 4 gives 4*100/7 = 57.14, shown as 57, and row
    // 6 gives 85.7, shown as 85. Every row's "row" line comes before its exchange and its progress
    // line after it.
    EXPECT_EQ(Download(kSevenRows), DownloadResult::Complete);
    EXPECT_EQ(modem.ReceivedFrames(), Session(kSevenFrames));
    EXPECT_EQ(modem.BootRows(), kSevenFrames);
    EXPECT_EQ(log, (Log{"progress " + kTitle,
                        "label BootLoader: <BL v2.1>",
                        "status Downloading...",
                        "row", "progress " + kTitle + " [1 - 14]",
                        "row", "progress " + kTitle + " [2 - 28]",
                        "row", "progress " + kTitle + " [3 - 42]",
                        "row", "progress " + kTitle + " [4 - 57]",
                        "row", "progress " + kTitle + " [5 - 71]",
                        "row", "progress " + kTitle + " [6 - 85]",
                        "row", "progress " + kTitle + " [7 - 100]",
                        "status Downloading is complete"}));
}

// 8 KiB crossing a 64 KiB boundary, from HEX file through .xeh to the bootloader's memory.
TEST_F(BootDownloadTest, GeneratedImageArrivesIntact)
{
    // 8 KiB from 0x0800F000 ends at 0x08011000, so the image crosses the 0x08010000 boundary.
    const HexImage image = MakeHexImage(0x0800F000, 8 * 1024, 2);
    TempFolder folder;
    const StatusSink status = [this](const std::string &text) { log.push_back("status " + text); };
    // The conversion writes fw.xeh beside fw.hex, and the rows are then loaded from that file.
    ASSERT_TRUE(CreateTypedFlashFile(folder.Write("fw.hex", HexFileContent(image.lines)), status));
    FlashRows rows;
    ASSERT_TRUE(LoadFlashRows(folder.Path("fw.xeh"), rows, status));

    EXPECT_EQ(Download(rows), DownloadResult::Complete);
    EXPECT_EQ(log.back(), "status Downloading is complete");
    // One row reaches the bootloader per HEX line, and the memory it builds must match the
    // generated image byte for byte.
    EXPECT_EQ(modem.BootRows().size(), image.lines.size());
    EXPECT_EQ(modem.BootImage(), image.memory);
}

TEST_F(BootDownloadTest, IdentificationShownAsItCame)
{
    // The version text goes into the label as it came, inner angle brackets included. With no
    // rows, only identification and start are sent and no "row" line appears.
    modem.SetBootloaderVersion("BL 3.0 <beta>");
    EXPECT_EQ(Download({}), DownloadResult::Complete);
    EXPECT_EQ(log, (Log{"progress " + kTitle, "label BootLoader: <BL 3.0 <beta>>", "status Downloading...",
                        "status Downloading is complete"}));
    EXPECT_EQ(modem.ReceivedFrames(), Session({}));
}

TEST_F(BootDownloadTest, AnswerWithZeroAndJunkPasses)
{
    // The string length is given because a plain literal would end at the zero byte. Bytes after
    // the zero do not spoil the answer, unlike the trailing "\r\n" in RowAnswerWithLineEnd, which
    // fails.
    modem.SetFault(MakeFault(emu::Fault::TrailingBytes, std::string("\0junk", 5), 2));
    EXPECT_EQ(Download(kSevenRows), DownloadResult::Complete);
    EXPECT_EQ(modem.BootRows(), kSevenFrames);
    EXPECT_EQ(log.back(), "status Downloading is complete");
}

struct SpellingCase {
    const char *name;
    FlashRows rows; // the same records as the first three of kSevenRows
};

std::ostream &operator<<(std::ostream &out, const SpellingCase &spelling) { return out << spelling.name; }

// The digits are taken as they stand, whatever their case and separators.
class RowSpellingTest : public BootDownloadTest, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(RowSpellingTest, SentAsTheCanonicalFrame)
{
    // The three spelling variants must produce the same frames as the first three canonical rows.
    const Frames expected(kSevenFrames.begin(), kSevenFrames.begin() + 3);
    EXPECT_EQ(Download(GetParam().rows), DownloadResult::Complete);
    EXPECT_EQ(modem.ReceivedFrames(), Session(expected));
    EXPECT_EQ(modem.BootRows(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowSpellingTest,
    ::testing::Values(
        SpellingCase{"LowerCase",
                     {":020000040800f2", ":10000000000102030405060708090a0b0c0d0e0f78",
                      ":10001000101112131415161718191a1b1c1d1e1f68"}},
        SpellingCase{"BlanksBetweenPairs",
                     {": 02 00 00 04 08 00 F2", ":10 0000 00 000102030405060708090A0B0C0D0E0F 78",
                      ":10001000 101112131415161718191A1B1C1D1E1F 68 "}},
        SpellingCase{"OtherSeparators",
                     {"02-00-00-04-08-00-F2", ":10,00.00;00?000102030405060708090A0B0C0D0E0F!78",
                      "::10001000101112131415161718191A1B1C1D1E1F68"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BootDownloadTest, EmptyRowIsTheOneByteFrame)
{
    // An empty row is still sent, as the single record-mark byte; the emulator's bootloader
    // refuses it with "Err.", and the download ends there as an exchange failure.
    EXPECT_EQ(Download({kSevenRows[0], ""}), DownloadResult::ExchangeFailed);
    EXPECT_EQ(modem.ReceivedFrames(), Session({kSevenFrames[0], {0x3A}}));
    // The bootloader judges the bare record mark; the host only sends it.
    EXPECT_EQ(log.back(), "status Check boot mode / Read port error <Err.>!");
}

struct BadRowCase {
    const char *name;
    FlashRows rows;
    std::string status;
};

std::ostream &operator<<(std::ostream &out, const BadRowCase &badRow) { return out << badRow.name; }

// Every row is converted first: a bad one stops the download before anything is written.
class BadRowTest : public BootDownloadTest, public ::testing::WithParamInterface<BadRowCase> {};

TEST_P(BadRowTest, NothingSent)
{
    // Rows are converted before any exchange, so the log holds only the title and the error, and
    // the emulator receives no frame at all, not even identification.
    EXPECT_EQ(Download(GetParam().rows), DownloadResult::BadRow);
    EXPECT_EQ(log, (Log{"progress " + kTitle, "status " + GetParam().status}));
    EXPECT_EQ(modem.ReceivedFrames(), Frames{});
}

// Rows are numbered from 1; when several rows are bad, only the first is named, and Row10 checks
// that a two-digit number is shown in full.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadRowTest,
    ::testing::Values(BadRowCase{"OddDigitsFirst", {":0", ":00000001FF"}, "Error hex-data [Row 1]"},
                      BadRowCase{"OddDigitsLast", {kSevenRows[0], kSevenRows[1], ":00000001F"}, "Error hex-data [Row 3]"},
                      BadRowCase{"NotHex", {kSevenRows[0], ":0G000001FF"}, "Error hex-data [Row 2]"},
                      BadRowCase{"LetterAfterBlank", {kSevenRows[0], kSevenRows[1], kSevenRows[2], ":00 00 00 01 FF x"}, "Error hex-data [Row 4]"},
                      BadRowCase{"FirstOfTwoBadRows", {kSevenRows[0], "zz", "0"}, "Error hex-data [Row 2]"},
                      BadRowCase{"Row10", {kSevenRows[0], kSevenRows[0], kSevenRows[0], kSevenRows[0], kSevenRows[0],
                                           kSevenRows[0], kSevenRows[0], kSevenRows[0], kSevenRows[0], "T"}, "Error hex-data [Row 10]"}),
    [](const auto &info) { return std::string(info.param.name); });

struct FailureCase {
    const char *name;
    emu::Fault fault;
    // A count of frames from the start of Session(kSevenFrames) that the emulator must have
    // received before the download stopped.
    size_t framesSent; // of the session for kSevenRows
    Log log;
};

std::ostream &operator<<(std::ostream &out, const FailureCase &failure) { return out << failure.name; }

// The first failed exchange ends the download with the kernel's reason.
class ExchangeFailureTest : public BootDownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExchangeFailureTest, EndsAtOnce)
{
    modem.SetFault(GetParam().fault);
    EXPECT_EQ(Download(kSevenRows), DownloadResult::ExchangeFailed);
    const Frames session = Session(kSevenFrames);
    // Only that prefix may arrive: a failure must send nothing after the exchange that failed.
    EXPECT_EQ(modem.ReceivedFrames(), Frames(session.begin(), session.begin() + GetParam().framesSent));
    EXPECT_EQ(log, GetParam().log);
}

// The third argument of MakeFault is the number of answers left alone first: in FourthRowRefused,
// answers 0 and 1 are identification and start, 2 to 4 are rows 1 to 3, and answer 5 is row 4's.
// That gives 6 frames sent and a last "row" line with no progress after it.
INSTANTIATE_TEST_SUITE_P(
    Faults, ExchangeFailureTest,
    ::testing::Values(
        FailureCase{"SilentBootloader", MakeFault(emu::Fault::Silence), 1,
                    {"progress " + kTitle, "status Check boot mode / No answer"}},
        FailureCase{"WrongStartAnswer", MakeFault(emu::Fault::RawAnswer, "Done.", 1, 1), 2,
                    {"progress " + kTitle, "label BootLoader: <BL v2.1>",
                     "status Check boot mode / Read port error <Done.>!"}},
        FailureCase{"SilentAfterStart", MakeFault(emu::Fault::Silence, "", 2), 3,
                    {"progress " + kTitle, "label BootLoader: <BL v2.1>", "status Downloading...", "row",
                     "status Check boot mode / No answer"}},
        FailureCase{"RowAnswerWithLineEnd", MakeFault(emu::Fault::TrailingBytes, "\r\n", 2, 1), 3,
                    {"progress " + kTitle, "label BootLoader: <BL v2.1>", "status Downloading...", "row",
                     "status Check boot mode / Read port error <Ok..\r\n>!"}},
        FailureCase{"FourthRowRefused", MakeFault(emu::Fault::RawAnswer, "Err.", 5, 1), 6,
                    {"progress " + kTitle, "label BootLoader: <BL v2.1>", "status Downloading...",
                     "row", "progress " + kTitle + " [1 - 14]", "row", "progress " + kTitle + " [2 - 28]",
                     "row", "progress " + kTitle + " [3 - 42]", "row",
                     "status Check boot mode / Read port error <Err.>!"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BootDownloadTest, DeviceNotInBootloaderDoesNotAnswer)
{
    // The bootloader emulator is stopped before a plain one takes the same master, so only one
    // emulator reads the pty; the plain one never answers identification, and nothing else is
    // sent.
    modem.Stop();
    emu::ModemEmulator plainModem{pty.master};
    plainModem.Start();
    EXPECT_EQ(Download(kSevenRows), DownloadResult::ExchangeFailed);
    EXPECT_EQ(log, (Log{"progress " + kTitle, "status Check boot mode / No answer"}));
    EXPECT_EQ(plainModem.ReceivedFrames(), Frames{kIdentifyFrame});
}

TEST_F(BootDownloadTest, PortClosedBetweenRowsWritesNothingMore)
{
    int rowsSeen = 0;
    beforeRow = [&] {
        // The port closes in the third BeforeRow call, so row 3 is never written. The shown reason
        // must be the closed port, not the stale "No device data" set just below.
        if (++rowsSeen == 3) kernel.Close();
        return true;
    };
    kernel.SetLastError("No device data"); // an older failure must not be what is shown
    EXPECT_EQ(Download(kSevenRows), DownloadResult::ExchangeFailed);
    EXPECT_EQ(modem.ReceivedFrames(), Session({kSevenFrames[0], kSevenFrames[1]}));
    EXPECT_EQ(log, (Log{"progress " + kTitle, "label BootLoader: <BL v2.1>", "status Downloading...",
                        "row", "progress " + kTitle + " [1 - 14]", "row", "progress " + kTitle + " [2 - 28]",
                        "row", "status Check boot mode / Port(device) closed"}));
    EXPECT_EQ(kernel.GetLastError(), "Port(device) closed");
}

TEST_F(BootDownloadTest, StopBeforeRowLeavesTheLinkAlone)
{
    int rowsSeen = 0;
    // BeforeRow allows row 1 and refuses row 2, so the download ends as Stopped after one row,
    // with no final status line and no further exchange on the link.
    beforeRow = [&] { return ++rowsSeen < 2; };
    EXPECT_EQ(Download(kSevenRows), DownloadResult::Stopped);
    EXPECT_EQ(modem.ReceivedFrames(), Session({kSevenFrames[0]}));
    EXPECT_EQ(log, (Log{"progress " + kTitle, "label BootLoader: <BL v2.1>", "status Downloading...",
                        "row", "progress " + kTitle + " [1 - 14]", "row"}));
}

} // namespace
