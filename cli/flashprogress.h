#pragma once

#include <chrono>
#include <cstddef>

#include "cli/context.h"
#include "cli/progressline.h"

// The download's progress: on a terminal a bar with rows, percent, rate and time left; else a
// plain line at every tenth of the rows.
class FlashProgress {
public:
    FlashProgress(const CliContext &context, size_t rowCount);
    void RowSent(size_t row);
    size_t RowsSent() const { return rowsSent_; }

private:
    const CliContext &context_;
    ProgressLine line_;
    size_t rowCount_;
    size_t rowsSent_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
