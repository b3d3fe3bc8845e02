/*
 * Tests converting HEX text files into .xeh files of fixed 48-byte records, and reading both
 * formats back into rows. CreateTypedFlashFile writes the .xeh beside the HEX file.
 * ReadTypedFlashFile reads records, and LoadFlashRows picks the reader from the file's extension
 * and appends to the rows it is given. Each record holds a length byte, a four-digit hex prefix
 * counting down to 0000, and the row without its first character; reading skips the prefix and
 * puts ':' in front. A failure reports one status string through the StatusSink, which the fixture
 * collects in statuses.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/flashfile.h"
#include "tests/fixtures/tempfolder.h"
#include "tests/fixtures/hexrecords.h"

namespace {

using Lines = std::vector<std::string>;

// An extended linear address record, one data record and the end-of-file record. As rows of 15, 19
// and 11 characters they give record texts of 18, 22 and 14: four prefix digits plus the row
// without its ':'.
const Lines kExampleLines = {":020000040800F2", ":0400000001020304F2", ":00000001FF"};

// One 48-byte record: length byte, text, zero filler.
std::string Record(const std::string &text)
{
    // The length byte counts only the text. Text of up to 47 characters keeps the record at
    // exactly 48 bytes; longer text would make the string grow past 48.
    std::string record(48, '\0');
    record[0] = static_cast<char>(text.size());
    record.replace(1, text.size(), text);
    return record;
}

// Puts lineEnd after every line, the last one included, so the text ends with a break unless lines
// is empty.
std::string Join(const Lines &lines, const std::string &lineEnd)
{
    std::string text;
    for (const std::string &line : lines) text += line + lineEnd;
    return text;
}

class FlashFileTest : public ::testing::Test {
protected:
    // Each call gives a sink that appends every status message to statuses, so a test can check
    // for no message or for exactly one.
    StatusSink Sink()
    {
        return [this](const std::string &text) { statuses.push_back(text); };
    }

    TempFolder folder;
    Lines statuses;
};

TEST_F(FlashFileTest, WorkedExampleWritesThreeRecordsAndReadsBack)
{
    const std::string hex = folder.Write("fw.hex", Join(kExampleLines, "\n"));
    ASSERT_TRUE(CreateTypedFlashFile(hex, Sink()));
    EXPECT_EQ(statuses, Lines{});
    EXPECT_EQ(folder.Names(), (Lines{"fw.hex", "fw.xeh"}));

    const std::string image = folder.Read("fw.xeh");
    ASSERT_EQ(image.size(), 144u);
    // Prefixes count down from 0002 for the first of three rows to 0000 for the last, and the ':'
    // of each row is not stored.
    EXPECT_EQ(image, Record("0002020000040800F2") + Record("00010400000001020304F2") + Record("000000000001FF"));
    // 18 is 4 prefix digits plus the 14 characters of ":020000040800F2" after its ':'.
    EXPECT_EQ(image[0], 18);
    EXPECT_EQ(image[48], 22);
    EXPECT_EQ(image[96], 14);

    Lines rows;
    ASSERT_TRUE(LoadFlashRows(folder.Path("fw.xeh"), rows, Sink()));
    EXPECT_EQ(rows, kExampleLines);
    EXPECT_EQ(statuses, Lines{});
}

// N rows give 48 * N bytes, prefixes counting down from N - 1 to 0000.
class RowCountTest : public FlashFileTest, public ::testing::WithParamInterface<std::pair<size_t, std::string>> {};

TEST_P(RowCountTest, SizeAndPrefixes)
{
    const auto &[count, firstPrefix] = GetParam();
    // CR LF endings, and every row is the 11-character end-of-file record, so each record text is
    // 14 characters.
    const std::string hex = folder.Write("fw.hex", Join(Lines(count, ":00000001FF"), "\r\n"));
    ASSERT_TRUE(CreateTypedFlashFile(hex, Sink()));

    const std::string image = folder.Read("fw.xeh");
    ASSERT_EQ(image.size(), 48 * count);
    EXPECT_EQ(image.substr(1, 4), firstPrefix);
    EXPECT_EQ(image.substr(48 * (count - 1), 48), Record("000000000001FF"));
    for (size_t k = 0; k < count; ++k) {
        char prefix[5];
        // The prefix is the number of rows still to follow, in four upper-case hex digits: with 11
        // rows, record 0 gets 000A and record 10 gets 0000.
        std::snprintf(prefix, sizeof prefix, "%04X", static_cast<unsigned>(count - 1 - k));
        ASSERT_EQ(image.substr(48 * k, 48), Record(prefix + std::string("00000001FF"))) << "record " << k;
    }

    Lines rows;
    ASSERT_TRUE(ReadTypedFlashFile(folder.Path("fw.xeh"), rows, Sink()));
    EXPECT_EQ(rows, Lines(count, ":00000001FF"));
    EXPECT_EQ(statuses, Lines{});
}

// 65536 is the most rows four hex digits can number, so its first prefix is FFFF; one row more is
// refused in RefusedConversionTest.
INSTANTIATE_TEST_SUITE_P(Counts, RowCountTest,
                         ::testing::Values(std::pair<size_t, std::string>{1, "0000"},
                                           std::pair<size_t, std::string>{2, "0001"},
                                           std::pair<size_t, std::string>{11, "000A"},
                                           std::pair<size_t, std::string>{17, "0010"},
                                           std::pair<size_t, std::string>{256, "00FF"},
                                           std::pair<size_t, std::string>{48879, "BEEE"},
                                           std::pair<size_t, std::string>{65536, "FFFF"}));

// 8 KiB in 16-byte records, crossing a 64 KiB boundary: the .xeh gives back every line.
TEST_F(FlashFileTest, GeneratedImageRoundTrip)
{
    // As HexImageTest shows, this gives 515 lines, each at most 43 characters and so within the
    // record limit; the .xeh is therefore 48 * 515 bytes.
    const HexImage image = MakeHexImage(0x0800F000, 8 * 1024, 1);
    ASSERT_TRUE(CreateTypedFlashFile(folder.Write("fw.hex", HexFileContent(image.lines)), Sink()));
    EXPECT_EQ(folder.Read("fw.xeh").size(), 48 * image.lines.size());
    Lines rows;
    ASSERT_TRUE(LoadFlashRows(folder.Path("fw.xeh"), rows, Sink()));
    EXPECT_EQ(rows, image.lines);
    EXPECT_EQ(statuses, Lines{});
}

struct LineCase {
    const char *name;
    // Raw file text, line breaks included.
    std::string content;
    // What reading content as HEX text must give.
    Lines rows;
};

std::ostream &operator<<(std::ostream &out, const LineCase &lineCase) { return out << lineCase.name; }

// Text lines end with LF, CR LF or CR; a break at the very end adds no row; nothing is trimmed.
class LineEndTest : public FlashFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineEndTest, HexTextSplitsIntoRows)
{
    Lines rows;
    // The .hex extension makes LoadFlashRows split the text into lines itself, with no record
    // conversion.
    ASSERT_TRUE(LoadFlashRows(folder.Write("fw.hex", GetParam().content), rows, Sink()));
    EXPECT_EQ(rows, GetParam().rows);
    EXPECT_EQ(statuses, Lines{});
}

TEST_P(LineEndTest, ConversionKeepsTheRows)
{
    ASSERT_TRUE(CreateTypedFlashFile(folder.Write("fw.hex", GetParam().content), Sink()));
    EXPECT_EQ(folder.Read("fw.xeh").size(), 48 * GetParam().rows.size());
    Lines rows;
    ASSERT_TRUE(LoadFlashRows(folder.Path("fw.xeh"), rows, Sink()));
    // Each row comes back with ":" in place of its first character (none for an empty row).
    Lines expected = GetParam().rows;
    for (std::string &row : expected) row = ":" + (row.empty() ? row : row.substr(1));
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(statuses, Lines{});
}

// Only CR followed by LF counts as one break. LF followed by CR is two breaks, so an empty row
// appears between them, and spaces and letter case are kept as they are.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineEndTest,
    ::testing::Values(LineCase{"LfNoFinalBreak", ":01\n:02", {":01", ":02"}},
                      LineCase{"LfFinalBreak", ":01\n:02\n", {":01", ":02"}},
                      LineCase{"CrLf", ":01\r\n:02\r\n", {":01", ":02"}},
                      LineCase{"CrLfNoFinalBreak", ":01\r\n:02", {":01", ":02"}},
                      LineCase{"Cr", ":01\r:02\r", {":01", ":02"}},
                      LineCase{"Mixed", ":01\r:02\n:03\r\n:04", {":01", ":02", ":03", ":04"}},
                      LineCase{"EmptyLineLf", ":01\n\n:02\n", {":01", "", ":02"}},
                      LineCase{"EmptyLineCrLf", ":01\r\n\r\n:02\r\n", {":01", "", ":02"}},
                      LineCase{"LfThenCrIsTwoBreaks", ":01\n\r:02", {":01", "", ":02"}},
                      LineCase{"CrThenCrLf", ":01\r\r\n", {":01", ""}},
                      LineCase{"TwoFinalBreaks", ":01\n\n", {":01", ""}},
                      LineCase{"OnlyABreak", "\n", {""}},
                      LineCase{"Empty", "", {}},
                      LineCase{"NoTrimming", " :01 \t\n:02 ", {" :01 \t", ":02 "}},
                      LineCase{"CaseKept", ":0a0b\n", {":0a0b"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashFileTest, LineWithoutRecordMarkLosesItsFirstCharacter)
{
    // Conversion drops the first character whatever it is. So "00000001FF" is stored as "0000" +
    // "0000001FF" and reads back as ":0000001FF", one zero short.
    ASSERT_TRUE(CreateTypedFlashFile(folder.Write("fw.hex", "00000001FF\n"), Sink()));
    EXPECT_EQ(folder.Read("fw.xeh"), Record("00000000001FF"));
    Lines rows;
    ASSERT_TRUE(LoadFlashRows(folder.Path("fw.xeh"), rows, Sink()));
    EXPECT_EQ(rows, Lines{":0000001FF"});
}

TEST_F(FlashFileTest, EmptyLineBecomesPrefixAloneAndReadsBackAsRecordMark)
{
    ASSERT_TRUE(CreateTypedFlashFile(folder.Write("fw.hex", ":00000001FF\n\n:00000001FF\n"), Sink()));
    // The empty row is stored as the prefix alone with length byte 4, and reading puts ':' in
    // front of nothing.
    EXPECT_EQ(folder.Read("fw.xeh"), Record("000200000001FF") + Record("0001") + Record("000000000001FF"));
    Lines rows;
    ASSERT_TRUE(LoadFlashRows(folder.Path("fw.xeh"), rows, Sink()));
    EXPECT_EQ(rows, (Lines{":00000001FF", ":", ":00000001FF"}));
}

TEST_F(FlashFileTest, EmptyHexFileGivesEmptyTypedFile)
{
    // No rows give a zero-byte .xeh, which reads back as no rows and no error.
    ASSERT_TRUE(CreateTypedFlashFile(folder.Write("fw.hex", ""), Sink()));
    EXPECT_EQ(folder.Read("fw.xeh"), "");
    Lines rows;
    EXPECT_TRUE(LoadFlashRows(folder.Path("fw.xeh"), rows, Sink()));
    EXPECT_EQ(rows, Lines{});
    EXPECT_EQ(statuses, Lines{});
}

TEST_F(FlashFileTest, PrefixesAreNotChecked)
{
    // Reading skips the first four characters without checking them: FFFF is no countdown prefix,
    // a ':' after the prefix is kept, and a two-character text leaves nothing after the prefix.
    const std::string image = Record("FFFF020000040800F2") + Record("0000:1") + Record("12");
    Lines rows;
    ASSERT_TRUE(ReadTypedFlashFile(folder.Write("fw.xeh", image), rows, Sink()));
    EXPECT_EQ(rows, (Lines{":020000040800F2", "::1", ":"}));
}

TEST_F(FlashFileTest, FillerIsIgnored)
{
    std::string record = Record("0000ABCD");
    // Bytes beyond the count in the length byte, here from offset 9 on, are not read, so the
    // filler need not be zero.
    for (size_t i = 9; i < 48; ++i) record[i] = 'x';
    Lines rows;
    ASSERT_TRUE(ReadTypedFlashFile(folder.Write("fw.xeh", record), rows, Sink()));
    EXPECT_EQ(rows, Lines{":ABCD"});
}

TEST_F(FlashFileTest, RowsAreAppended)
{
    // Both readers append after what rows already holds, so "kept" stays first and the .xeh row
    // comes before the HEX row.
    Lines rows{"kept"};
    ASSERT_TRUE(LoadFlashRows(folder.Write("fw.xeh", Record("0000AB")), rows, Sink()));
    ASSERT_TRUE(LoadFlashRows(folder.Write("fw.hex", ":CD\n"), rows, Sink()));
    EXPECT_EQ(rows, (Lines{"kept", ":AB", ":CD"}));
}

struct FormatCase {
    const char *name;
    std::string fileName; // under the temporary folder
    // Whether LoadFlashRows must read the file as records.
    bool typed;
};

std::ostream &operator<<(std::ostream &out, const FormatCase &formatCase) { return out << formatCase.name; }

// Only an extension of exactly ".xeh" is read as records; anything else is HEX text.
class FormatByNameTest : public FlashFileTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatByNameTest, ExtensionChoosesTheReader)
{
    // Made for every case so that the "dir.xeh/fw" path can be written.
    std::filesystem::create_directories(folder.Path("dir.xeh"));
    // 12 bytes: as records this is a partial record, as text one row.
    const std::string path = folder.Write(GetParam().fileName, ":00000001FF\n");
    Lines rows;
    const bool ok = LoadFlashRows(path, rows, Sink());
    if (GetParam().typed) {
        EXPECT_FALSE(ok);
        // The typed read fails with its single status, so rows are not checked in this branch.
        EXPECT_EQ(statuses, Lines{"Reading TypedFlashFile error"});
    } else {
        EXPECT_TRUE(ok);
        EXPECT_EQ(rows, Lines{":00000001FF"});
        EXPECT_EQ(statuses, Lines{});
    }
}

// The suffix is compared case-sensitively and only on the last path element, and a name that is
// just ".xeh" counts as having it.
INSTANTIATE_TEST_SUITE_P(Names, FormatByNameTest,
                         ::testing::Values(FormatCase{"Lower", "fw.xeh", true},
                                           FormatCase{"DotFileXeh", ".xeh", true},
                                           FormatCase{"Capitals", "fw.XEH", false},
                                           FormatCase{"MixedCase", "fw.Xeh", false},
                                           FormatCase{"Hex", "fw.hex", false},
                                           FormatCase{"XehThenHex", "fw.xeh.hex", false},
                                           FormatCase{"NoExtension", "fw", false},
                                           FormatCase{"LongerExtension", "fw.xehx", false},
                                           FormatCase{"DotInFolderName", "dir.xeh/fw", false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct NameCase {
    std::string hexName;
    std::string typedName;
};

class TypedNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TypedNameTest, ExtensionReplacedOrAppended)
{
    EXPECT_EQ(TypedFlashFileName(GetParam().hexName), GetParam().typedName);
}

// The last extension of the file name, in any letter case, becomes .xeh; .xeh is appended when the
// name has no extension or ends in a lone dot; dots in folder names are ignored.
INSTANTIATE_TEST_SUITE_P(Names, TypedNameTest,
                         ::testing::Values(NameCase{"/fw/image.hex", "/fw/image.xeh"},
                                           NameCase{"/fw/image.HEX", "/fw/image.xeh"},
                                           NameCase{"/fw/image", "/fw/image.xeh"},
                                           NameCase{"/fw/image.v2.hex", "/fw/image.v2.xeh"},
                                           NameCase{"/fw/image.xeh", "/fw/image.xeh"},
                                           NameCase{"/fw/image.", "/fw/image.xeh"},
                                           NameCase{"/fw.d/image", "/fw.d/image.xeh"},
                                           NameCase{"/fw.d/image.hex", "/fw.d/image.xeh"},
                                           NameCase{"image.hex", "image.xeh"},
                                           NameCase{"image", "image.xeh"}));

TEST_F(FlashFileTest, DotInFolderNameKeepsTheFolder)
{
    std::filesystem::create_directories(folder.Path("fw.d"));
    // The file has no extension, so ".xeh" is added to "image" and not to the fw.d folder. Names
    // lists only the top level, hence just fw.d.
    ASSERT_TRUE(CreateTypedFlashFile(folder.Write("fw.d/image", ":00000001FF\n"), Sink()));
    EXPECT_EQ(folder.Names(), Lines{"fw.d"});
    EXPECT_EQ(folder.Read("fw.d/image.xeh"), Record("000000000001FF"));
}

TEST_F(FlashFileTest, LongestRowFitsExactly)
{
    // 44 characters, the longest row: 43 after dropping ':' plus 4 prefix digits give 47, the
    // largest length byte that fits a 48-byte record.
    const std::string row = ":" + std::string(43, 'A');
    ASSERT_TRUE(CreateTypedFlashFile(folder.Write("fw.hex", row + "\n"), Sink()));
    EXPECT_EQ(folder.Read("fw.xeh"), Record("0000" + std::string(43, 'A')));
    EXPECT_EQ(folder.Read("fw.xeh")[0], 47);
    Lines rows;
    ASSERT_TRUE(LoadFlashRows(folder.Path("fw.xeh"), rows, Sink()));
    EXPECT_EQ(rows, Lines{row});
}

struct RefusedCase {
    const char *name;
    std::string hexText;
};

std::ostream &operator<<(std::ostream &out, const RefusedCase &refusedCase) { return out << refusedCase.name; }

// A file that does not fit the records writes nothing and leaves an older .xeh as it was.
class RefusedConversionTest : public FlashFileTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedConversionTest, NothingWritten)
{
    const std::string hex = folder.Write("fw.hex", GetParam().hexText);
    EXPECT_FALSE(CreateTypedFlashFile(hex, Sink()));
    EXPECT_EQ(statuses, Lines{"Create FlashFile error"});
    // Only the HEX file remains: no .xeh and no other file is left behind.
    EXPECT_EQ(folder.Names(), Lines{"fw.hex"});
}

TEST_P(RefusedConversionTest, OlderTypedFileKept)
{
    // A valid two-record file, so the test can tell that it is left byte for byte.
    const std::string older = Record("0001020000040800F2") + Record("000000000001FF");
    folder.Write("fw.xeh", older);
    EXPECT_FALSE(CreateTypedFlashFile(folder.Write("fw.hex", GetParam().hexText), Sink()));
    EXPECT_EQ(statuses, Lines{"Create FlashFile error"});
    EXPECT_EQ(folder.Names(), (Lines{"fw.hex", "fw.xeh"}));
    EXPECT_EQ(folder.Read("fw.xeh"), older);
}

// 45-character rows need 4 + 44 = 48 text bytes, one more than a record holds, whether the row is
// in the middle, last without a break or without ':'. 65537 rows would need a prefix above FFFF.
INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedConversionTest,
    ::testing::Values(RefusedCase{"RowOf45", ":020000040800F2\n:" + std::string(44, 'A') + "\n:00000001FF\n"},
                      RefusedCase{"LastRowOf45", ":020000040800F2\n:" + std::string(44, 'A')},
                      RefusedCase{"RowOf45WithoutMark", std::string(45, '0') + "\n"},
                      RefusedCase{"RowsOver65536", Join(Lines(65537, ":00000001FF"), "\n")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashFileTest, SuccessfulConversionReplacesOlderTypedFile)
{
    // The older file is longer than the new one, so the check shows that no tail of it survives
    // the replacement.
    folder.Write("fw.xeh", std::string(480, 'x'));
    ASSERT_TRUE(CreateTypedFlashFile(folder.Write("fw.hex", ":00000001FF\n"), Sink()));
    EXPECT_EQ(folder.Names(), (Lines{"fw.hex", "fw.xeh"}));
    EXPECT_EQ(folder.Read("fw.xeh"), Record("000000000001FF"));
}

TEST_F(FlashFileTest, TypedNameTakenByFolderFailsWithoutLeftovers)
{
    // A folder holding the .xeh name blocks the write: the call fails, and the folder stays empty
    // with no other file beside it.
    std::filesystem::create_directories(folder.Path("fw.xeh"));
    EXPECT_FALSE(CreateTypedFlashFile(folder.Write("fw.hex", ":00000001FF\n"), Sink()));
    EXPECT_EQ(statuses, Lines{"Create FlashFile error"});
    EXPECT_EQ(folder.Names(), (Lines{"fw.hex", "fw.xeh"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path("fw.xeh")));
}

TEST_F(FlashFileTest, MissingFilesFailSilentlyExceptAsHexText)
{
    Lines rows;
    // A missing file to convert and missing .xeh files fail without any status; only LoadFlashRows
    // on a missing HEX text file reports one.
    EXPECT_FALSE(CreateTypedFlashFile(folder.Path("none.hex"), Sink()));
    EXPECT_FALSE(ReadTypedFlashFile(folder.Path("none.xeh"), rows, Sink()));
    EXPECT_FALSE(LoadFlashRows(folder.Path("none.xeh"), rows, Sink()));
    EXPECT_EQ(statuses, Lines{});
    EXPECT_EQ(folder.Names(), Lines{});

    EXPECT_FALSE(LoadFlashRows(folder.Path("none.hex"), rows, Sink()));
    EXPECT_EQ(statuses, Lines{"HexFlashFile reading error"});
    EXPECT_EQ(rows, Lines{});
}

// A folder exists but cannot be read as a file.
TEST_F(FlashFileTest, UnreadableFilesReportTheirMessages)
{
    std::filesystem::create_directories(folder.Path("fw.hex"));
    std::filesystem::create_directories(folder.Path("fw2.xeh"));
    Lines rows;
    EXPECT_FALSE(CreateTypedFlashFile(folder.Path("fw.hex"), Sink()));
    EXPECT_FALSE(LoadFlashRows(folder.Path("fw.hex"), rows, Sink()));
    EXPECT_FALSE(LoadFlashRows(folder.Path("fw2.xeh"), rows, Sink()));
    // Each entry point reports its own message, in call order, and neither the conversion nor the
    // reads leave anything in rows.
    EXPECT_EQ(statuses, (Lines{"FlashFile reading error", "HexFlashFile reading error", "Reading TypedFlashFile error"}));
    EXPECT_EQ(folder.Names(), (Lines{"fw.hex", "fw2.xeh"}));
    EXPECT_EQ(rows, Lines{});
}

struct BrokenCase {
    const char *name;
    std::string image;
    Lines rowsBefore; // rows appended before the failure
};

std::ostream &operator<<(std::ostream &out, const BrokenCase &brokenCase) { return out << brokenCase.name; }

class BrokenTypedFileTest : public FlashFileTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenTypedFileTest, ReadingError)
{
    Lines rows;
    // Reading stops at the first bad record, and the rows read before it stay in rows.
    EXPECT_FALSE(LoadFlashRows(folder.Write("fw.xeh", GetParam().image), rows, Sink()));
    EXPECT_EQ(statuses, Lines{"Reading TypedFlashFile error"});
    EXPECT_EQ(rows, GetParam().rowsBefore);
}

std::string WithLengthByte(std::string record, uint8_t length)
{
    // Overwrites only the length byte, so the text stays while the count can be set out of range.
    record[0] = static_cast<char>(length);
    return record;
}

// A length byte of 48 or more, or fewer than 48 bytes left for a record, is a reading error. The
// last case adds 5 bytes after three good records.
INSTANTIATE_TEST_SUITE_P(
    Images, BrokenTypedFileTest,
    ::testing::Values(BrokenCase{"LengthByte48", WithLengthByte(Record("0000AB"), 48), {}},
                      BrokenCase{"LengthByte255", WithLengthByte(Record("0000AB"), 255), {}},
                      BrokenCase{"LengthByte48AfterGoodOne", Record("0001AB") + WithLengthByte(Record("0000CD"), 48), {":AB"}},
                      BrokenCase{"PartialLastRecord", Record("0001AB") + Record("0000CD").substr(0, 47), {":AB"}},
                      BrokenCase{"OneByte", std::string(1, '\0'), {}},
                      BrokenCase{"ExampleWithTail", Record("0002020000040800F2") + Record("00010400000001020304F2") + Record("000000000001FF") + "\x0e" "0000",
                                 {":020000040800F2", ":0400000001020304F2", ":00000001FF"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashFileTest, LengthByte47IsRead)
{
    // A 47-character text has the largest length byte that is accepted; 48 fails in
    // BrokenTypedFileTest.
    const std::string text = "0000" + std::string(43, '1');
    Lines rows;
    ASSERT_TRUE(ReadTypedFlashFile(folder.Write("fw.xeh", Record(text)), rows, Sink()));
    EXPECT_EQ(rows, Lines{":" + std::string(43, '1')});
}

TEST_F(FlashFileTest, ShortTextsLeaveOnlyTheRecordMark)
{
    Lines rows;
    // Texts of 0, 3 and 4 characters have nothing after the prefix and give ':' alone, while 5
    // characters leave "A".
    ASSERT_TRUE(ReadTypedFlashFile(folder.Write("fw.xeh", Record("") + Record("000") + Record("0000") + Record("0000A")), rows, Sink()));
    EXPECT_EQ(rows, (Lines{":", ":", ":", ":A"}));
}

} // namespace
