#pragma once

#include <string>

#include "cli/context.h"

// One line of progress on stderr that rewrites itself, only when stderr is a terminal and
// the user did not ask for quiet; elsewhere it shows nothing.
class ProgressLine {
public:
    explicit ProgressLine(const CliContext &context);
    ~ProgressLine(); // clears the line
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    bool Shown() const { return shown_; }
    void Show(const std::string &text);
    void Clear();

private:
    bool shown_;
    bool dirty_ = false;
};
