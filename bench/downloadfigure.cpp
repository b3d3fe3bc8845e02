// The bootloader download of a 64 KiB image in 16-byte records, against the emulated
// bootloader on a paced line. Model, from the frames of the same run:
//   identification (0x49): 300 ms. No answer text is expected, so the host looks at once,
//     finds nothing, and takes the version at its second look 300 ms later;
//   start (0x50) and every row: request wire time + turnaround (+ the programming time, for a
//     row) + answer wire time. Nothing else is in the model: the host polls every 1 ms for the
//     answer, and whatever that and the rest of the program add is what the ratio shows.
#include <iostream>
#include <stdexcept>
#include <vector>

#include "bench/figures.h"
#include "bench/heximage.h"
#include "bench/linetiming.h"
#include "bench/modemonline.h"
#include "bench/monotonic.h"
#include "firmware/bootdownload.h"
#include "firmware/kernelbootlink.h"

namespace {

constexpr uint32_t kLoadAddress = 0x08000000;
constexpr size_t kImageBytes = 64 * 1024;
constexpr int kRepeats = 3;
constexpr double kGoalRatio = 1.10;

double ModelMs(const std::vector<bytes> &requests, const std::vector<bytes> &answers)
{
    double ms = kSecondChanceMs;
    for (size_t i = 1; i < requests.size(); ++i) {
        const bool row = i >= 2;
        ms += double(requests[i].size() + answers[i].size()) * kByteMs + kTurnaroundMs + (row ? kRowProgrammingMs : 0);
    }
    return ms;
}

} // namespace

void DownloadFigure(ResultTable &table)
{
    try {
        ModemOnLine modem;
        modem.emulator.SetRowProgrammingMs(kRowProgrammingMs);
        KernelBootLink link(modem.kernel);
        const FlashRows rows = HexImageRows(kLoadAddress, kImageBytes);

        std::vector<double> seconds;
        std::vector<double> rates;
        double modelMs = 0;
        for (int r = 0; r < kRepeats; ++r) {
            modem.emulator.EnterBootloader();
            modem.emulator.ClearLog();
            const int64_t start = MonotonicNs();
            const DownloadResult result = DownloadFlashRows(link, rows, DownloadEvents{});
            const double ms = MillisecondsSince(start);
            if (result != DownloadResult::Complete) throw std::runtime_error("download failed: " + link.LastError());
            const std::vector<bytes> requests = modem.emulator.ReceivedFrames();
            const std::vector<bytes> answers = modem.emulator.SentFrames();
            if (requests.size() != rows.size() + 2 || answers.size() != requests.size())
                throw std::runtime_error("download: unexpected number of frames");
            modelMs = ModelMs(requests, answers);
            seconds.push_back(ms / 1000);
            rates.push_back(double(rows.size()) / (ms / 1000));
            std::cerr << "download " << r + 1 << " of " << kRepeats << ": " << Fixed(ms / 1000, 2) << " s\n";
        }

        const double dataRowMs = double(6 + 16 + 4) * kByteMs + kTurnaroundMs + kRowProgrammingMs;
        std::cout << "Firmware download, " << kRepeats << " runs: " << rows.size() << " rows; a 16-byte row is 22 B out + "
                  << kTurnaroundMs << " ms turnaround + " << kRowProgrammingMs << " ms programming + \"Ok..\" 4 B back = "
                  << Fixed(dataRowMs, 2) << " ms; plus " << Fixed(kSecondChanceMs, 0)
                  << " ms for the identification; model " << Fixed(modelMs / 1000, 2) << " s\n";
        const Spread measured = SpreadOf(seconds);
        const double modelSeconds = modelMs / 1000;
        table.Add({"Firmware download, 64 KiB image (" + std::to_string(rows.size()) + " rows)",
                   WithSpread(measured, 2, "s"), Fixed(modelSeconds, 2) + " s", Ratio(measured.median, modelSeconds),
                   "ratio ≤ " + Fixed(kGoalRatio, 2), Met(measured.median <= kGoalRatio * modelSeconds)});
        table.Add({"Download rate", WithSpread(SpreadOf(rates), 1, "rows/s"),
                   Fixed(double(rows.size()) / modelSeconds, 1) + " rows/s", "—", "—", "—"});
    } catch (const std::exception &error) {
        std::cout << "download figure not measured: " << error.what() << "\n";
    }
}
