#pragma once

#include <functional>
#include <string>

#include "bench/table.h"

// A program's start against a model program's, run in turn: a time and a peak resident size
// for each, after one run of each to bring the libraries into the cache.
struct StartRun {
    double ms = 0;
    double peakMib = 0;
};

struct StartFigures {
    std::string program;     // "window", "lora-modem --version"
    std::string model;       // "empty Qt window", "/bin/true"
    std::string timeFigure;  // the table's names for the two lines
    std::string peakFigure;
    int timeDecimals = 0;
    double goalMs = 0;
    double goalPeakMib = 0;  // 0: none
};

// Prints the spreads and adds the two lines to the table.
void CompareStarts(const StartFigures &figures, int repeats, const std::function<StartRun()> &runProgram,
                   const std::function<StartRun()> &runModel, ResultTable &table);
