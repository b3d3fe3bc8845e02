// The bootloader download of a 64 KiB image in 16-byte records, against the emulated
// bootloader on a paced line, measured against the download model (downloadmodel.h) taken
// from the frames of the same run: whatever the program adds is what the ratio shows.
// Each row is also split where the emulator took the frame and where it began to answer, to
// show on which side of the line the time beyond the model goes. On a busy machine the kernel
// worker that moves a pty's bytes can hold them back for milliseconds. A failed download is
// counted and described (its row and text), never run again in its place: how often a download
// fails is a figure of its own, measured on a 16 KiB image with the machine as it is and with
// every core kept busy.
#include <chrono>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/cpuhog.h"
#include "bench/downloadmodel.h"
#include "bench/figures.h"
#include "bench/heximage.h"
#include "bench/linetiming.h"
#include "bench/modemonline.h"
#include "bench/monotonic.h"
#include "firmware/bootdownload.h"
#include "firmware/kernelbootlink.h"
#include "tests/fixtures/hexrecords.h"

namespace {

constexpr size_t kLargeImageBytes = 64 * 1024;
constexpr int kLargeRuns = 3;
constexpr size_t kSmallImageBytes = 16 * 1024;
constexpr int kSmallRuns = 10;
constexpr double kSecondLookMs = 100; // a row that took longer was answered only at the second look
constexpr double kWireGoalRatio = 1.05;
constexpr double kRemoteGoalRatio = 1.10;
constexpr std::chrono::milliseconds kSettleAfterFailure{1000};

// When each exchange was called and returned, and when the emulator took each frame and began
// each answer.
struct Timeline {
    std::mutex lock;
    std::vector<int64_t> calls, returns, taken, answered;

    void Clear()
    {
        std::lock_guard guard(lock);
        calls.clear();
        returns.clear();
        taken.clear();
        answered.clear();
    }
};

class TimedBootLink : public BootLink {
public:
    TimedBootLink(TExchangeKernel &kernel, Timeline &timeline) : link_(kernel), timeline_(timeline) {}

    bool IsOpen() override { return link_.IsOpen(); }
    bool RawExchange(const bytes &tx, std::string &answer, bool noAnswer) override
    {
        const int64_t called = MonotonicNs();
        const bool ok = link_.RawExchange(tx, answer, noAnswer);
        const int64_t returned = MonotonicNs();
        std::lock_guard guard(timeline_.lock);
        timeline_.calls.push_back(called);
        timeline_.returns.push_back(returned);
        return ok;
    }
    std::string LastError() override { return link_.LastError(); }
    void SetLastError(const std::string &text) override { link_.SetLastError(text); }

private:
    KernelBootLink link_;
    Timeline &timeline_;
};

// The median time beyond the model, per row, on the way out, in the device and on the way back.
void PrintRowSplit(Timeline &timeline, const std::vector<bytes> &requests, const std::vector<bytes> &answers)
{
    std::lock_guard guard(timeline.lock);
    std::vector<double> out, device, back;
    for (size_t i = kFirstRow; i < requests.size() && i < timeline.taken.size() && i < timeline.answered.size(); ++i) {
        out.push_back(double(timeline.taken[i] - timeline.calls[i]) / 1e6 - double(requests[i].size()) * kByteMs);
        device.push_back(double(timeline.answered[i] - timeline.taken[i]) / 1e6 - RowDeviceMs());
        back.push_back(double(timeline.returns[i] - timeline.answered[i]) / 1e6 - double(answers[i].size()) * kByteMs);
    }
    size_t secondLooks = 0;
    for (double ms : back) secondLooks += ms > kSecondLookMs;
    std::cout << "    per row beyond the model, median (min–max): request written to frame taken "
              << WithSpread(SpreadOf(out), 2, "ms") << "; in the device " << WithSpread(SpreadOf(device), 2, "ms")
              << "; answer begun to exchange returned " << WithSpread(SpreadOf(back), 2, "ms") << "; rows taken at the second look: "
              << secondLooks << "\n";
}

// Whether a failed run is the bench's: its paced line stalled longer than the emulator waits
// before it drops a request cut short.
std::string LineVerdict(std::chrono::nanoseconds worstLateness)
{
    const double lateMs = double(worstLateness.count()) / 1e6;
    const double gapMs = double(emu::kFrameGap.count());
    if (lateMs >= gapMs)
        return "bench failure: its line stalled " + Fixed(lateMs, 1) + " ms inside a frame (the emulator's frame gap is " +
               Fixed(gapMs, 0) + " ms)";
    return "product failure: the bench's line kept time (at worst " + Fixed(lateMs, 1) + " ms late)";
}

// What a series of downloads gave: the good runs' times, and each failed run's row and text.
struct DownloadRuns {
    int tried = 0;
    std::vector<std::string> failures;
    std::vector<double> seconds;
    std::vector<double> rates;
    DownloadModels models;
};

TwoModels InSeconds(const DownloadModels &models)
{
    return {models.wireMs / 1000, models.protocolMs / 1000, ""};
}

struct DownloadBench {
    explicit DownloadBench(bool throughSerialServer = false)
        : modem(
              [this](char direction, const bytes &) {
                  std::lock_guard guard(timeline.lock);
                  (direction == '<' ? timeline.taken : timeline.answered).push_back(MonotonicNs());
              },
              throughSerialServer)
    {
    }

    Timeline timeline;
    ModemOnLine modem;
    TimedBootLink link{modem.kernel, timeline};

    // A failed run is counted and described, not repeated.
    DownloadRuns Run(const FlashRows &rows, int runs, bool splitRows)
    {
        DownloadRuns result;
        for (; result.tried < runs; ++result.tried) {
            modem.emulator.EnterBootloader();
            modem.emulator.ClearLog();
            timeline.Clear();
            size_t row = 0;
            std::string status;
            DownloadEvents events;
            events.Status = [&status](const std::string &text) { status = text; };
            events.BeforeRow = [&row] { return ++row, true; };
            modem.device.line.TakeWorstLateness();
            const int64_t start = MonotonicNs();
            const DownloadResult outcome = DownloadFlashRows(link, rows, events);
            const double ms = MillisecondsSince(start);
            if (outcome != DownloadResult::Complete) {
                result.failures.push_back("row " + std::to_string(row) + " of " + std::to_string(rows.size()) + ": " + status +
                                          "; " + LineVerdict(modem.device.line.TakeWorstLateness()));
                std::cout << "  run " << result.tried + 1 << " FAILED at " << result.failures.back() << "\n";
                // The rest of the failed row may still be on the line: let it drain, so that one
                // failure does not spoil the next run's start.
                std::this_thread::sleep_for(kSettleAfterFailure);
                continue;
            }
            const std::vector<bytes> requests = modem.emulator.ReceivedFrames();
            const std::vector<bytes> answers = modem.emulator.SentFrames();
            if (requests.size() != rows.size() + kFirstRow || answers.size() != requests.size())
                throw std::runtime_error("download: unexpected number of frames");
            result.models = ModelDownload(requests, answers);
            result.seconds.push_back(ms / 1000);
            result.rates.push_back(double(rows.size()) / (ms / 1000));
            std::cout << "  run " << result.tried + 1 << ": " << Fixed(ms / 1000, 2) << " s\n";
            if (splitRows) PrintRowSplit(timeline, requests, answers);
        }
        return result;
    }
};

void LargeImageFigures(DownloadBench &bench, ResultTable &table)
{
    const FlashRows rows = MakeHexImage(kLoadAddress, kLargeImageBytes, kImageSeed).lines;
    std::cout << "Firmware download, " << kLargeRuns << " runs of " << rows.size() << " rows"
              << (bench.modem.priority.Active() ? "" : " (no real-time priority: expect noise)") << ":\n";
    const DownloadRuns runs = bench.Run(rows, kLargeRuns, true);
    const std::string figure = "Firmware download, 64 KiB image (" + std::to_string(rows.size()) + " rows)";
    if (runs.seconds.empty()) {
        table.Add(NotMeasured(figure, "every run failed"));
    } else {
        const double dataRowMs = DataRowModelMs();
        std::cout << "  wire model: a 16-byte row is 22 B out + " << kTurnaroundMs << " ms turnaround + "
                  << kRowProgrammingMs << " ms programming + \"Ok..\" 4 B back = " << Fixed(dataRowMs, 2)
                  << " ms; with the identification and the start, " << Fixed(runs.models.wireMs / 1000, 2)
                  << " s (the protocol's model gives the identification " << Fixed(kSecondChanceMs, 0) << " ms: "
                  << Fixed(runs.models.protocolMs / 1000, 2) << " s)\n";
        const Spread measured = SpreadOf(runs.seconds);
        const double modelSeconds = runs.models.wireMs / 1000;
        table.Add(TwoModelRow(figure, measured, 2, "s", InSeconds(runs.models), kWireGoalRatio, 0));
        table.Add({"Download rate", WithSpread(SpreadOf(runs.rates), 1, "rows/s"),
                   Fixed(double(rows.size()) / modelSeconds, 1) + " rows/s", "—", "—", "—"});
    }
    table.Add(FailureRow("… downloads failed, 64 KiB, machine as it is", size_t(runs.tried), runs.failures));
}

void SmallImageFigures(DownloadBench &bench, ResultTable &table)
{
    const FlashRows rows = MakeHexImage(kLoadAddress, kSmallImageBytes, kImageSeed).lines;
    std::cout << "Firmware download, " << kSmallRuns << " runs of " << rows.size() << " rows, machine as it is:\n";
    const DownloadRuns idle = bench.Run(rows, kSmallRuns, false);
    table.Add(FailureRow("Downloads failed, 16 KiB image, machine as it is", size_t(idle.tried), idle.failures));

    const CpuHog hog;
    std::cout << "Firmware download, " << kSmallRuns << " runs of " << rows.size() << " rows, " << hog.Threads()
              << " busy threads on the cores:\n";
    const DownloadRuns loaded = bench.Run(rows, kSmallRuns, false);
    table.Add(FailureRow("Downloads failed, 16 KiB image, every core busy", size_t(loaded.tried), loaded.failures));
}

} // namespace

void RemoteDownloadFigure(ResultTable &table)
{
    const std::string figure = "Remote (ser2net, RFC 2217): firmware download, 16 KiB image";
    try {
        DownloadBench bench(true);
        const FlashRows rows = MakeHexImage(kLoadAddress, kSmallImageBytes, kImageSeed).lines;
        std::cout << figure << ", " << kSmallRuns << " runs of " << rows.size() << " rows:\n";
        // The split shows what the server adds on the way back: it holds each answer until the
        // line has been quiet for a while.
        const DownloadRuns runs = bench.Run(rows, kSmallRuns, true);
        if (runs.seconds.empty()) {
            table.Add(NotMeasured(figure, "every run failed"));
        } else {
            table.Add(TwoModelRow(figure, SpreadOf(runs.seconds), 2, "s", InSeconds(runs.models), 0, kRemoteGoalRatio));
        }
        table.Add(FailureRow("… remote downloads failed, 16 KiB", size_t(runs.tried), runs.failures));
    } catch (const std::exception &error) {
        table.Add(NotMeasured(figure, error.what()));
    }
}

void DownloadFigure(ResultTable &table)
{
    try {
        DownloadBench bench;
        LargeImageFigures(bench, table);
        SmallImageFigures(bench, table);
    } catch (const std::exception &error) {
        table.Add(NotMeasured("Firmware download", error.what()));
    }
}
