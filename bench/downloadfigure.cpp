// The bootloader download of a 64 KiB image in 16-byte records, against the emulated
// bootloader on a paced line. Model, from the frames of the same run:
//   identification (0x49): 300 ms. No answer text is expected, so the host looks at once,
//     finds nothing, and takes the version at its second look 300 ms later;
//   start (0x50) and every row: request wire time + turnaround (+ the programming time, for a
//     row) + answer wire time. Nothing else is in the model: the host looks for the answer
//     every 1 ms, and whatever that and the rest of the program add is what the ratio shows.
// Each row is also split where the emulator took the frame and where it began to answer, to
// show on which side of the line the time beyond the model goes. On a busy machine the kernel
// worker that moves a pty's bytes can hold them back for milliseconds: a row whose answer is not
// in within the 30 ms budget is then taken at the 300 ms second look, or, when only part of it
// is in, fails the download. Such runs are reported and run again, a few times at most.
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "bench/figures.h"
#include "bench/heximage.h"
#include "bench/linetiming.h"
#include "bench/modemonline.h"
#include "bench/monotonic.h"
#include "firmware/bootdownload.h"
#include "firmware/kernelbootlink.h"
#include "tests/fixtures/hexrecords.h"

namespace {

constexpr size_t kImageBytes = 64 * 1024;
constexpr int kRepeats = 3;
constexpr int kMaxFailedRuns = 5;
constexpr double kSecondLookMs = 100; // a row that took longer was answered only at the second look
constexpr double kGoalRatio = 1.10;
constexpr size_t kFirstRow = 2; // after the identification and the start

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

double RowDeviceMs()
{
    return kTurnaroundMs + kRowProgrammingMs;
}

double ModelMs(const std::vector<bytes> &requests, const std::vector<bytes> &answers)
{
    double ms = kSecondChanceMs + double(requests[1].size() + answers[1].size()) * kByteMs + kTurnaroundMs;
    for (size_t i = kFirstRow; i < requests.size(); ++i)
        ms += double(requests[i].size() + answers[i].size()) * kByteMs + RowDeviceMs();
    return ms;
}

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

} // namespace

void DownloadFigure(ResultTable &table)
{
    try {
        Timeline timeline;
        ModemOnLine modem([&timeline](char direction, const bytes &) {
            std::lock_guard guard(timeline.lock);
            (direction == '<' ? timeline.taken : timeline.answered).push_back(MonotonicNs());
        });
        modem.emulator.SetRowProgrammingMs(kRowProgrammingMs);
        TimedBootLink link(modem.kernel, timeline);
        const FlashRows rows = MakeHexImage(kLoadAddress, kImageBytes, kImageSeed).lines;

        std::cout << "Firmware download, " << kRepeats << " runs of " << rows.size() << " rows"
                  << (modem.priority.Active() ? "" : " (no real-time priority: expect noise)") << ":\n";
        std::vector<double> seconds;
        std::vector<double> rates;
        double modelMs = 0;
        for (int failed = 0; seconds.size() < size_t(kRepeats);) {
            modem.emulator.EnterBootloader();
            modem.emulator.ClearLog();
            timeline.Clear();
            const int64_t start = MonotonicNs();
            const DownloadResult result = DownloadFlashRows(link, rows, DownloadEvents{});
            const double ms = MillisecondsSince(start);
            if (result != DownloadResult::Complete) {
                std::cout << "  a run failed after " << modem.emulator.BootRows().size() << " rows: " << link.LastError() << "\n";
                if (++failed == kMaxFailedRuns) throw std::runtime_error("too many failed runs");
                continue;
            }
            const std::vector<bytes> requests = modem.emulator.ReceivedFrames();
            const std::vector<bytes> answers = modem.emulator.SentFrames();
            if (requests.size() != rows.size() + kFirstRow || answers.size() != requests.size())
                throw std::runtime_error("download: unexpected number of frames");
            modelMs = ModelMs(requests, answers);
            seconds.push_back(ms / 1000);
            rates.push_back(double(rows.size()) / (ms / 1000));
            std::cout << "  run " << seconds.size() << ": " << Fixed(ms / 1000, 2) << " s\n";
            PrintRowSplit(timeline, requests, answers);
        }

        const double dataRowMs = double(6 + 16 + 4) * kByteMs + RowDeviceMs();
        std::cout << "  model: a 16-byte row is 22 B out + " << kTurnaroundMs << " ms turnaround + " << kRowProgrammingMs
                  << " ms programming + \"Ok..\" 4 B back = " << Fixed(dataRowMs, 2) << " ms; with "
                  << Fixed(kSecondChanceMs, 0) << " ms for the identification and the start, "
                  << Fixed(modelMs / 1000, 2) << " s\n";
        const Spread measured = SpreadOf(seconds);
        const double modelSeconds = modelMs / 1000;
        table.Add({"Firmware download, 64 KiB image (" + std::to_string(rows.size()) + " rows)",
                   WithSpread(measured, 2, "s"), Fixed(modelSeconds, 2) + " s", Ratio(measured.median, modelSeconds),
                   "ratio ≤ " + Fixed(kGoalRatio, 2), Met(measured.median <= kGoalRatio * modelSeconds)});
        table.Add({"Download rate", WithSpread(SpreadOf(rates), 1, "rows/s"),
                   Fixed(double(rows.size()) / modelSeconds, 1) + " rows/s", "—", "—", "—"});
    } catch (const std::exception &error) {
        table.Add(NotMeasured("Firmware download, 64 KiB image", error.what()));
    }
}
