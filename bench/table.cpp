/*
 * Formats figures into cell strings and gathers rows into a Markdown table printed under a fixed
 * header; the figure files build each row from Fixed, WithSpread, Ratio and Met.
 */
#include "bench/table.h"

#include <cstdio>

void ResultTable::Print(std::ostream &out) const
{
    out << "| Figure | Measured: median (min–max) | Model | Ratio | Goal | Met |\n"
        << "|---|---|---|---|---|---|\n";
    for (const FigureRow &row : rows_)
        out << "| " << row.figure << " | " << row.measured << " | " << row.model << " | " << row.ratio << " | "
            << row.goal << " | " << row.met << " |\n";
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    // The precision comes from decimals, so Fixed(60.449, 1) gives 60.4, and decimals 0 gives no
    // point at all.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string WithSpread(const Spread &spread, int decimals, const std::string &unit)
{
    return Fixed(spread.median, decimals) + " " + unit + " (" + Fixed(spread.min, decimals) + "–" +
           Fixed(spread.max, decimals) + ")";
}

std::string Ratio(double measured, double model)
{
    // A model of zero or less gives a dash instead of a division; 305 against 300 gives 1.017.
    return model > 0 ? Fixed(measured / model, 3) : "—";
}

std::string Met(bool met)
{
    return met ? "yes" : "NO";
}

FigureRow NotMeasured(const std::string &figure, const std::string &why)
{
    return {figure, "not measured: " + why, "—", "—", "—", "—"};
}

FigureRow FailureRow(const std::string &figure, size_t tried, const std::vector<std::string> &failures)
{
    std::string measured = std::to_string(failures.size()) + " of " + std::to_string(tried) + " failed";
    for (size_t i = 0; i < failures.size(); ++i) measured += (i == 0 ? " (" : "; ") + failures[i];
    // With no failures nothing is appended: "0 of 10 failed", and met is yes.
    if (!failures.empty()) measured += ")";
    return {figure, measured, "—", "—", "0 failed", Met(failures.empty())};
}

FigureRow TwoModelRow(const std::string &figure, const Spread &measured, int decimals, const std::string &unit,
                      const TwoModels &models, double wireGoalRatio, double protocolGoalRatio)
{
    std::string goal;
    bool met = true;
    // Each goal above zero adds its text and must hold; with both at zero the goal cell is empty
    // and met is yes. A median of 62 against wire 60 and ratio 1.05 meets the goal, since 62 ≤ 63.
    if (wireGoalRatio > 0) {
        goal = "wire ratio ≤ " + Fixed(wireGoalRatio, 2);
        met = met && measured.median <= wireGoalRatio * models.wire;
    }
    if (protocolGoalRatio > 0) {
        goal += std::string(goal.empty() ? "" : "; ") + "protocol ratio ≤ " + Fixed(protocolGoalRatio, 2);
        met = met && measured.median <= protocolGoalRatio * models.protocol;
    }
    return {figure, WithSpread(measured, decimals, unit),
            "wire " + Fixed(models.wire, decimals) + " " + unit + "; protocol " + Fixed(models.protocol, decimals) + " " +
                unit + models.protocolNote,
            Ratio(measured.median, models.wire) + " (wire); " + Ratio(measured.median, models.protocol) + " (protocol)",
            goal, Met(met)};
}
