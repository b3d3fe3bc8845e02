// The firmware files: HEX → .xeh and .xeh → rows on the largest image a .xeh file can hold
// (65,536 rows, the most its four-digit count allows: about 1 MiB in 16-byte records), and
// HEX → rows, what the download does with a HEX file, on a 10 MiB image. Throughput is of the
// input file, in MB (10^6 bytes) per second; peak memory is the growth of the resident size.
// Model: the I/O floor, the same file system calls with no work on the bytes — reading the
// input whole into a buffer of its size, and for the conversion also writing a buffer of the
// .xeh's size to a new file, syncing it and renaming it into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "bench/figures.h"
#include "bench/heximage.h"
#include "firmware/flashfile.h"
#include "tests/fixtures/hexrecords.h"
#include "bench/memory.h"
#include "bench/monotonic.h"
#include "link/bytes.h"
#include "tests/fixtures/tempfolder.h"

namespace {

constexpr size_t kLargeImageBytes = 10 * 1024 * 1024;
constexpr int kRepeats = 7;
constexpr double kGoalMBps = 50;

struct Run {
    double ms = 0;
    double peakMib = 0;
};

// rows lives until the peak has been read, as the caller of the work would hold it.
Run Timed(const std::function<void(FlashRows &)> &work)
{
    FlashRows rows;
    RestartPeakResident();
    const long before = ResidentKib();
    const int64_t start = MonotonicNs();
    work(rows);
    return {MillisecondsSince(start), double(PeakResidentKib() - before) / 1024};
}

size_t FileSize(const std::string &path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path);
    return size_t(info.st_size);
}

void Check(bool ok, const std::string &what)
{
    if (!ok) throw std::runtime_error(what);
}

bytes ReadFloor(const std::string &path)
{
    bytes content(FileSize(path));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0, "cannot open " + path);
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    Check(done == content.size(), "cannot read " + path);
    return content;
}

void ConvertFloor(const std::string &input, size_t outputSize, const std::string &output)
{
    ReadFloor(input);
    const bytes content(outputSize, 0);
    const std::string temporary = output + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    Check(fd >= 0, "cannot create " + temporary);
    const bool written = ::write(fd, content.data(), content.size()) == ssize_t(content.size()) && ::fsync(fd) == 0;
    ::close(fd);
    Check(written && ::rename(temporary.c_str(), output.c_str()) == 0, "cannot write " + output);
}

struct FileWork {
    std::string figure;
    std::string input;
    std::function<void(FlashRows &)> work;
    std::function<void(FlashRows &)> floor;
};

void Measure(const FileWork &file, ResultTable &table)
{
    FlashRows warmUp; // files and code in the cache, as after a first use
    file.work(warmUp);
    std::vector<double> speeds, workMs, floorMs, workPeak, floorPeak;
    for (int r = 0; r < kRepeats; ++r) {
        const Run work = Timed(file.work);
        const Run floor = Timed(file.floor);
        workMs.push_back(work.ms);
        floorMs.push_back(floor.ms);
        workPeak.push_back(work.peakMib);
        floorPeak.push_back(floor.peakMib);
    }
    const double mb = double(FileSize(file.input)) / 1e6;
    for (double ms : workMs) speeds.push_back(mb / (ms / 1000));
    const Spread speed = SpreadOf(speeds);
    const Spread time = SpreadOf(workMs);
    const Spread floor = SpreadOf(floorMs);
    const Spread peak = SpreadOf(workPeak);
    const Spread floorPeakSpread = SpreadOf(floorPeak);
    std::cout << file.figure << ", " << kRepeats << " runs: input " << Fixed(mb, 2) << " MB, "
              << WithSpread(time, 1, "ms") << "; I/O floor " << WithSpread(floor, 1, "ms") << "\n";
    table.Add({file.figure, WithSpread(speed, 0, "MB/s") + ", " + Fixed(time.median, 1) + " ms",
               "I/O floor " + Fixed(mb / (floor.median / 1000), 0) + " MB/s, " + Fixed(floor.median, 1) + " ms",
               Ratio(time.median, floor.median), "≥ " + Fixed(kGoalMBps, 0) + " MB/s", Met(speed.median >= kGoalMBps)});
    table.Add({"… its peak memory", WithSpread(peak, 1, "MiB"), "I/O floor " + Fixed(floorPeakSpread.median, 1) + " MiB",
               Ratio(peak.median, floorPeakSpread.median), "—", "—"});
}

} // namespace

void FileFigures(ResultTable &table)
{
    try {
        if (!RestartPeakResident()) std::cout << "peak memory cannot be restarted here: the figures are too high\n";
        TempFolder folder;
        const std::string fullHex = folder.Write("full.hex", HexFileContent(MakeHexImage(kLoadAddress, LargestImageFor(kMaxFlashRowCount), kImageSeed).lines));
        const std::string fullXeh = TypedFlashFileName(fullHex);
        const std::string largeHex = folder.Write("large.hex", HexFileContent(MakeHexImage(kLoadAddress, kLargeImageBytes, kImageSeed).lines));
        const std::string floorXeh = folder.Path("floor.xeh");
        std::string failure;
        const StatusSink status = [&failure](const std::string &text) { failure = text; };
        const auto ok = [&failure](bool done) { Check(done, "failed: " + failure); };

        Check(CreateTypedFlashFile(fullHex, status), "cannot convert: " + failure);
        const size_t xehSize = FileSize(fullXeh);
        const std::vector<FileWork> files = {
            {"HEX → .xeh, 1 MiB image (65,536 rows)", fullHex,
             [&](FlashRows &) { ok(CreateTypedFlashFile(fullHex, status)); },
             [&](FlashRows &) { ConvertFloor(fullHex, xehSize, floorXeh); }},
            {".xeh → rows, 1 MiB image (65,536 rows)", fullXeh,
             [&](FlashRows &rows) { ok(LoadFlashRows(fullXeh, rows, status)); },
             [&](FlashRows &) { ReadFloor(fullXeh); }},
            {"HEX → rows, 10 MiB image", largeHex,
             [&](FlashRows &rows) { ok(LoadFlashRows(largeHex, rows, status)); },
             [&](FlashRows &) { ReadFloor(largeHex); }},
        };
        for (const FileWork &file : files) Measure(file, table);
    } catch (const std::exception &error) {
        table.Add(NotMeasured("Firmware files", error.what()));
    }
}
