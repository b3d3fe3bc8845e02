/*
 * Reports a flash download's progress row by row. While the ProgressLine is not shown, it writes
 * an information line at each tenth of the rows. Once the line is shown, it redraws a bar with
 * counts, percent, the rate since construction and the estimated time left.
 */
#include "cli/flashprogress.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kBarWidth = 30;

std::string Clock(double seconds)
{
    // Rounds to whole seconds before splitting into minutes and seconds: 89.6 s becomes 90, shown
    // as 1:30.
    const long whole = static_cast<long>(seconds + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

FlashProgress::FlashProgress(const CliContext &context, size_t rowCount)
    : context_(context), line_(context), rowCount_(rowCount)
{
}

void FlashProgress::RowSent(size_t row)
{
    rowsSent_ = row;
    const size_t percent = row * 100 / rowCount_;
    if (!line_.Shown()) {
        // A line at each tenth, and for the last row.
        if (row == rowCount_ || (row * 10 / rowCount_) != ((row - 1) * 10 / rowCount_))
            context_.Info("row " + std::to_string(row) + " of " + std::to_string(rowCount_) + " (" +
                          std::to_string(percent) + "%)");
        return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? row / seconds : 0;
    const std::string left = rate > 0 ? Clock((rowCount_ - row) / rate) : "?";
    // Cells are filled in proportion to the rows sent: row 75 of 200 fills 75*30/200 = 11 of the
    // 30 cells.
    const int filled = static_cast<int>(row * kBarWidth / rowCount_);
    char text[160];
    std::snprintf(text, sizeof text, "[%s%s] %zu/%zu rows %3zu%% %.0f rows/s %s left",
                  std::string(filled, '#').c_str(), std::string(kBarWidth - filled, ' ').c_str(), row, rowCount_,
                  percent, rate, left.c_str());
    line_.Show(text);
}
