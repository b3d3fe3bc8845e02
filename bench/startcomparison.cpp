/*
 * Measures a program against its model by alternating single runs, then reports the spreads once
 * on standard output and once as two table rows.
 */
#include "bench/startcomparison.h"

#include <iostream>
#include <vector>

void CompareStarts(const StartFigures &figures, int repeats, const std::function<StartRun()> &runProgram,
                   const std::function<StartRun()> &runModel, ResultTable &table)
{
    // These two results are thrown away; only the runs in the loop below are measured.
    runModel();
    runProgram();
    std::vector<double> times, modelTimes, peaks, modelPeaks;
    // Each repeat runs the model first, then the program, so slow spells of the machine tend to
    // hit both alike.
    for (int r = 0; r < repeats; ++r) {
        const StartRun model = runModel();
        const StartRun program = runProgram();
        modelTimes.push_back(model.ms);
        modelPeaks.push_back(model.peakMib);
        times.push_back(program.ms);
        peaks.push_back(program.peakMib);
    }
    const int decimals = figures.timeDecimals;
    const Spread time = SpreadOf(times), timeModel = SpreadOf(modelTimes);
    const Spread peak = SpreadOf(peaks), peakModel = SpreadOf(modelPeaks);
    std::cout << figures.timeFigure << ", " << repeats << " runs each: " << figures.program << " "
              << WithSpread(time, decimals, "ms") << ", " << figures.model << " " << WithSpread(timeModel, decimals, "ms")
              << "; peak " << WithSpread(peak, 1, "MiB") << " against " << WithSpread(peakModel, 1, "MiB") << "\n";
    // The goal is met only strictly below goalMs: a median of 500 against a 500 ms goal fails.
    table.Add({figures.timeFigure, WithSpread(time, decimals, "ms"),
               figures.model + " " + Fixed(timeModel.median, decimals) + " ms", Ratio(time.median, timeModel.median),
               "< " + Fixed(figures.goalMs, 0) + " ms", Met(time.median < figures.goalMs)});
    // Without a peak goal, both the goal and met cells show a dash.
    const bool peakGoal = figures.goalPeakMib > 0;
    table.Add({figures.peakFigure, WithSpread(peak, 1, "MiB"), figures.model + " " + Fixed(peakModel.median, 1) + " MiB",
               Ratio(peak.median, peakModel.median), peakGoal ? "< " + Fixed(figures.goalPeakMib, 0) + " MiB" : "—",
               peakGoal ? Met(peak.median < figures.goalPeakMib) : "—"});
}
