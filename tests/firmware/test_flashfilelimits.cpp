/*
 * Checks that conversion and loading refuse paths that are not regular files of bounded size,
 * without writing anything: FIFOs, /dev/zero, a link to /dev/zero, and files one past
 * kMaxHexFlashFileSize or kMaxFlashRowCount. Each RefusedCase builds its path in the test's
 * TempFolder, and the call runs on its own thread. A 20-second wait tells a refused read from one
 * that blocks or keeps reading, and each case must report exactly its expected status. A second
 * test shows that files at exactly the bounds still load.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware/flashfile.h"
#include "tests/fixtures/tempfolder.h"

namespace {

using Lines = std::vector<std::string>;

// Convert calls CreateTypedFlashFile; Load calls LoadFlashRows, which picks its reader from the
// extension.
enum class Operation { Convert, Load };

// A path that must never be read in full: it is made in the test's folder and named there.
struct RefusedCase {
    const char *name;
    std::function<std::string(const TempFolder &)> make; // returns the path to hand over
    Operation operation;
    // The one status the call must report.
    std::string message;
};

std::ostream &operator<<(std::ostream &out, const RefusedCase &refusedCase) { return out << refusedCase.name; }

std::string Fifo(const TempFolder &folder, const std::string &name)
{
    const std::string path = folder.Path(name);
    // Throws when the FIFO cannot be made, so the case ends there and does not go on with a
    // missing path.
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO at " + path);
    return path;
}

std::string FileOfSize(const TempFolder &folder, const std::string &name, size_t size)
{
    return folder.Write(name, std::string(size, ':'));
}

// count well-formed records, each holding the row ":A".
std::string TypedFileOfRecords(const TempFolder &folder, const std::string &name, size_t count)
{
    std::string record(48, '\0');
    // Length byte 5 for the text "0000A": prefix 0000 and the row ":A" without its ':'. Every
    // record has the same prefix, since reading does not check prefixes.
    record[0] = 5;
    record.replace(1, 5, "0000A");
    std::string image;
    image.reserve(count * record.size());
    for (size_t k = 0; k < count; ++k) image += record;
    return folder.Write(name, image);
}

// Lets a reader that waits for a FIFO's writer go, so that a failing test still ends.
void ReleaseWaitingReader(const std::string &path)
{
    // Opening the write end without blocking succeeds only while a reader waits, and closing it at
    // once gives that reader end of file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

class RefusedFileTest : public ::testing::TestWithParam<RefusedCase> {
protected:
    TempFolder folder;
};

TEST_P(RefusedFileTest, RefusedWithTheReadingErrorAtOnce)
{
    const RefusedCase &c = GetParam();
    const std::string path = c.make(folder);
    // Taken after make, so the created input already counts and only files the call adds would
    // show.
    const Lines namesBefore = folder.Names();
    Lines statuses;
    Lines rows;
    const StatusSink sink = [&statuses](const std::string &text) { statuses.push_back(text); };

    // Runs on its own thread so that a read which blocks can be timed out and does not hang the
    // test.
    auto result = std::async(std::launch::async, [&] {
        return c.operation == Operation::Convert ? CreateTypedFlashFile(path, sink) : LoadFlashRows(path, rows, sink);
    });
    const bool ended = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Released before the assertion can return, because the future from std::async waits for its
    // thread when destroyed.
    if (!ended) ReleaseWaitingReader(path);
    ASSERT_TRUE(ended) << "the read did not end";

    EXPECT_FALSE(result.get());
    EXPECT_EQ(statuses, Lines{c.message});
    EXPECT_EQ(rows, Lines{});
    EXPECT_EQ(folder.Names(), namesBefore) << "nothing may be written";
}

// One byte over the HEX size bound.
const size_t kHexJustOver = kMaxHexFlashFileSize + 1;

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedFileTest,
    ::testing::Values(
        RefusedCase{"FifoToConvert", [](const TempFolder &f) { return Fifo(f, "x.hex"); }, Operation::Convert,
                    "FlashFile reading error"},
        RefusedCase{"FifoAsHexToLoad", [](const TempFolder &f) { return Fifo(f, "x.hex"); }, Operation::Load,
                    "HexFlashFile reading error"},
        RefusedCase{"FifoAsTypedFile", [](const TempFolder &f) { return Fifo(f, "x.xeh"); }, Operation::Load,
                    "Reading TypedFlashFile error"},
        RefusedCase{"DevZeroToConvert", [](const TempFolder &) { return std::string("/dev/zero"); },
                    Operation::Convert, "FlashFile reading error"},
        RefusedCase{"DevZeroToLoad", [](const TempFolder &) { return std::string("/dev/zero"); }, Operation::Load,
                    "HexFlashFile reading error"},
        RefusedCase{"LinkToDevZeroAsTypedFile",
                    [](const TempFolder &f) {
                        const std::string path = f.Path("fw.xeh");
                        if (::symlink("/dev/zero", path.c_str()) != 0) throw std::runtime_error("cannot link");
                        return path;
                    },
                    Operation::Load, "Reading TypedFlashFile error"},
        RefusedCase{"HexJustOverTheBoundToConvert",
                    [](const TempFolder &f) { return FileOfSize(f, "big.hex", kHexJustOver); }, Operation::Convert,
                    "FlashFile reading error"},
        RefusedCase{"HexJustOverTheBoundToLoad",
                    [](const TempFolder &f) { return FileOfSize(f, "big.hex", kHexJustOver); }, Operation::Load,
                    "HexFlashFile reading error"},
        RefusedCase{"TypedFileOfOneRecordTooMany",
                    [](const TempFolder &f) { return TypedFileOfRecords(f, "big.xeh", kMaxFlashRowCount + 1); },
                    Operation::Load, "Reading TypedFlashFile error"}),
    [](const auto &info) { return std::string(info.param.name); });

// The bounds refuse nothing that is valid: the largest .xeh, and a HEX file of the bound.
TEST(FlashFileBounds, FilesOfExactlyTheBoundAreRead)
{
    TempFolder folder;
    const std::string typedFile = TypedFileOfRecords(folder, "max.xeh", kMaxFlashRowCount);
    // kMaxFlashRowCount records of 48 bytes make exactly the typed size bound, 65536 * 48.
    ASSERT_EQ(std::filesystem::file_size(typedFile), kMaxTypedFlashFileSize);
    ASSERT_EQ(kMaxTypedFlashFileSize, size_t{65536} * 48);

    Lines statuses;
    const StatusSink sink = [&statuses](const std::string &text) { statuses.push_back(text); };
    Lines rows;
    ASSERT_TRUE(LoadFlashRows(typedFile, rows, sink));
    EXPECT_EQ(rows.size(), kMaxFlashRowCount);
    EXPECT_EQ(rows.back(), ":A");

    rows.clear();
    // Exactly kMaxHexFlashFileSize bytes: the LF and the end record take 12, and the rest is one
    // row of colons, far longer than a record could hold, which loading as text still accepts.
    const std::string hex = std::string(kMaxHexFlashFileSize - 12, ':') + "\n:00000001FF";
    ASSERT_TRUE(LoadFlashRows(folder.Write("max.hex", hex), rows, sink));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], ":00000001FF");
    EXPECT_EQ(statuses, Lines{});
}

} // namespace
