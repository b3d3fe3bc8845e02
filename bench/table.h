#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bench/spread.h"

// One line of the result table.
struct FigureRow {
    std::string figure;
    std::string measured; // median (min–max)
    std::string model;
    std::string ratio;    // measured ÷ model
    std::string goal;
    std::string met;      // "yes", "NO", or "—" for a figure without a goal
};

class ResultTable {
public:
    void Add(FigureRow row) { rows_.push_back(std::move(row)); }
    void Print(std::ostream &out) const; // as a Markdown table

private:
    std::vector<FigureRow> rows_;
};

std::string Fixed(double value, int decimals);
// "60.4 ms (60.2–61.0)"
std::string WithSpread(const Spread &spread, int decimals, const std::string &unit);
std::string Ratio(double measured, double model); // three decimals
std::string Met(bool met);
// "2 of 10 failed (first reason; second reason)", against the goal of none failed.
FigureRow FailureRow(const std::string &figure, size_t tried, const std::vector<std::string> &failures);
FigureRow NotMeasured(const std::string &figure, const std::string &why);

// A time against two models, the wire's and the protocol's (both in the measured unit); a goal
// of 0 judges nothing by that model. protocolNote follows the protocol model's value.
struct TwoModels {
    double wire = 0;
    double protocol = 0;
    std::string protocolNote;
};
FigureRow TwoModelRow(const std::string &figure, const Spread &measured, int decimals, const std::string &unit,
                      const TwoModels &models, double wireGoalRatio, double protocolGoalRatio);
