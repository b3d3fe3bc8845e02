#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cli/context.h"

// What every worker of a provisioning run is doing, and the running total. On a terminal it is
// a block of one line per port and a total line, redrawn in place; otherwise each change of
// step is a plain line of its own. Each finished unit is a line on stdout. Thread-safe.
class StatusBoard {
public:
    StatusBoard(const CliContext &context, std::vector<std::string> ports);

    // A port's current step. progress marks an update within a step ("flashing 43 %"), which
    // only a terminal shows.
    void Show(size_t port, const std::string &status, bool progress = false);
    // A unit's end: "done DEVEUI" or "FAILED DEVEUI: reason", on stdout too, and counted.
    void Finish(size_t port, const std::string &status, bool done);

    std::string Total() const; // "2 done, 1 failed"
    bool AnyFailed() const;

private:
    void Draw();                   // with lock held
    std::string TotalText() const; // with lock held

    const CliContext &context_;
    const bool terminal_;
    std::vector<std::string> ports_;
    std::vector<std::string> lines_;
    mutable std::mutex lock_;
    bool drawn_ = false;
    size_t done_ = 0;
    size_t failed_ = 0;
};
