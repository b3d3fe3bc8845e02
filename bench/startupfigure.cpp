// Start-up: from the moment the process is spawned to the end of the window's first paint,
// with the offscreen platform, and the peak resident size once the window has idled for a
// second. Model: the same for an empty Qt window of the same size (bench-startup-bare), run in
// turn with the configurator's window (bench-startup-form), so the ratio is what the program
// adds to what Qt itself costs.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench/childprocess.h"
#include "bench/figures.h"
#include "bench/startcomparison.h"

namespace {

constexpr int kRepeats = 7;
constexpr double kGoalShownMs = 500;
constexpr double kGoalPeakMib = 80;
const std::string kPlatform = "QT_QPA_PLATFORM=offscreen";

// Its messages go nowhere: the probe's standard output carries only its one line.
StartRun RunProbe(const std::string &program)
{
    const ChildRun run = RunChild({program}, {{kPlatform}, false});
    long long shownNs = 0;
    long peakKib = 0;
    if (run.status != 0 || std::sscanf(run.output.c_str(), "shown %lld peak %ld", &shownNs, &peakKib) != 2)
        throw std::runtime_error(program + " did not report; run it with QT_QPA_PLATFORM=offscreen to see why");
    return {double(shownNs - run.startNs) / 1e6, double(peakKib) / 1024};
}

} // namespace

void StartupFigure(ResultTable &table)
{
    try {
        const std::string form = ProgramBesideThis("bench-startup-form");
        const std::string bare = ProgramBesideThis("bench-startup-bare");
        const StartFigures figures{"window", "empty Qt window", "Start-up to window shown (offscreen)",
                                   "Peak RSS of the idle window", 0, kGoalShownMs, kGoalPeakMib};
        CompareStarts(figures, kRepeats, [&form] { return RunProbe(form); }, [&bare] { return RunProbe(bare); }, table);
    } catch (const std::exception &error) {
        table.Add(NotMeasured("Start-up", error.what()));
    }
}
