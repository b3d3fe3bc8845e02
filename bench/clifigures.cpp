// The command line against the emulated modem on a paced line, as a child process that opens
// the line's pty: `read` against the model of its exchanges (exchangemodel.h), `flash` of a
// 64 KiB image against the download model (downloadmodel.h), both taken from the frames of the
// same run, so that what the ratio shows is the process's start, its port's opening and
// whatever else the program adds. And `--version`: from the spawn to the exit, against the
// same for /bin/true (the cost of a process at all), and its peak resident size.
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/childprocess.h"
#include "bench/downloadmodel.h"
#include "bench/exchangemodel.h"
#include "bench/figures.h"
#include "bench/heximage.h"
#include "bench/linetiming.h"
#include "bench/pacedmodem.h"
#include "bench/realtime.h"
#include "bench/startcomparison.h"
#include "tests/fixtures/hexrecords.h"
#include "tests/fixtures/tempfolder.h"

namespace {

constexpr int kReadRuns = 5;
constexpr double kReadWireGoalRatio = 1.30;
constexpr size_t kFlashImageBytes = 64 * 1024;
constexpr double kFlashGoalRatio = 1.10;
constexpr int kVersionRuns = 20;
constexpr double kVersionGoalMs = 10;

// A failed run is counted and described, not repeated.
void ReadFigure(PacedModem &modem, ResultTable &table)
{
    const std::vector<std::string> command = {ProgramBesideThis("lora-modem"), "--port", modem.line.HostPath(), "read"};
    RunChild(command); // the program and its libraries in the cache, as after a first start
    std::vector<double> times;
    std::vector<std::string> failures;
    std::vector<bytes> requests, answers;
    for (int r = 0; r < kReadRuns; ++r) {
        modem.emulator.ClearLog();
        const ChildRun run = RunChild(command);
        if (run.status != 0) {
            failures.push_back(run.OutputOnOneLine());
            std::cout << "  run " << r + 1 << " FAILED: " << failures.back() << "\n";
            std::this_thread::sleep_for(std::chrono::seconds(1)); // let a late answer drain
            continue;
        }
        times.push_back(run.Ms());
        requests = modem.emulator.ReceivedFrames();
        answers = modem.emulator.SentFrames();
    }
    table.Add(FailureRow("… lora-modem reads failed", kReadRuns, failures));
    if (times.empty()) throw std::runtime_error("every lora-modem read failed");
    std::cout << "lora-modem read, " << times.size() << " good runs, " << requests.size() << " exchanges:\n";
    const ExchangeModels models = PrintExchangeModels(requests, answers);
    table.Add(ExchangeFigureRow("lora-modem read (" + std::to_string(requests.size()) + " exchanges)", SpreadOf(times),
                                models, kReadWireGoalRatio, 0));
}

void FlashFigure(PacedModem &modem, ResultTable &table)
{
    const TempFolder folder;
    const HexImage image = MakeHexImage(kLoadAddress, kFlashImageBytes, kImageSeed);
    const std::string file = folder.Write("image.hex", HexFileContent(image.lines));
    modem.emulator.EnterBootloader();
    modem.emulator.ClearLog();
    const ChildRun run = RunChild({ProgramBesideThis("lora-modem"), "--port", modem.line.HostPath(), "flash", file});
    if (run.status != 0) throw std::runtime_error("lora-modem flash failed: " + run.output);
    const double seconds = run.Ms() / 1000;
    const std::vector<bytes> requests = modem.emulator.ReceivedFrames();
    const std::vector<bytes> answers = modem.emulator.SentFrames();
    if (requests.size() != image.lines.size() + kFirstRow || answers.size() != requests.size())
        throw std::runtime_error("lora-modem flash: unexpected number of frames");
    const DownloadModels models = ModelDownload(requests, answers);
    std::cout << "lora-modem flash, one run of " << image.lines.size() << " rows: " << Fixed(seconds, 2)
              << " s; wire model " << Fixed(models.wireMs / 1000, 2) << " s\n";
    table.Add(TwoModelRow("lora-modem flash, 64 KiB image (" + std::to_string(image.lines.size()) + " rows), one run",
                          SpreadOf({seconds}), 2, "s", {models.wireMs / 1000, models.protocolMs / 1000, ""},
                          kFlashGoalRatio, 0));
}

// The time from the spawn to the exit, and the peak resident size from GNU time in a run of
// its own: the peak that bench sees of its own child counts bench's memory as well, since the
// child shares it until it starts the program.
StartRun RunToExit(const std::vector<std::string> &command)
{
    const ChildRun run = RunChild(command);
    std::vector<std::string> measured = {"/usr/bin/time", "-f", "peak %M"};
    measured.insert(measured.end(), command.begin(), command.end());
    const ChildRun peakRun = RunChild(measured);
    const size_t peak = peakRun.output.rfind("peak ");
    if (run.status != 0 || peakRun.status != 0 || peak == std::string::npos)
        throw std::runtime_error(command[0] + " failed: " + run.output + peakRun.output);
    return {run.Ms(), std::stod(peakRun.output.substr(peak + 5)) / 1024};
}

void VersionFigure(ResultTable &table)
{
    const std::string program = ProgramBesideThis("lora-modem");
    const StartFigures figures{"lora-modem --version", "/bin/true", "lora-modem --version: spawn to exit",
                               "… its peak RSS", 2, kVersionGoalMs, 0};
    CompareStarts(figures, kVersionRuns, [&program] { return RunToExit({program, "--version"}); },
                  [] { return RunToExit({"/bin/true"}); }, table);
}

} // namespace

void CliFigures(ResultTable &table)
{
    try {
        const RealTimeScope priority; // for the line's and the emulator's threads, not the child
        PacedModem modem;
        if (!priority.Active()) std::cout << "command-line figures without real-time priority: expect noise\n";
        ReadFigure(modem, table);
        FlashFigure(modem, table);
    } catch (const std::exception &error) {
        table.Add(NotMeasured("lora-modem read and flash", error.what()));
    }
    try {
        VersionFigure(table);
    } catch (const std::exception &error) {
        table.Add(NotMeasured("lora-modem --version", error.what()));
    }
}
