#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"

// What every worker of a provisioning run is doing, and the running total. On a terminal it is
// a block of one line per port and a total line, redrawn in place; otherwise each change of
// step is a plain line of its own. Each finished unit is a line on stdout. Ports and texts are
// shown with control characters as blanks, so that a path cannot split a line. Thread-safe.
class StatusBoard {
public:
    StatusBoard(const CliContext &context, std::vector<std::string> ports);

    // A port's current step. progress marks an update within a step ("flashing 43 %"), which
    // only a terminal shows.
    void Show(size_t port, const std::string &status, bool progress = false);
    // A unit's end, on stdout too, and counted: "done DEVEUI" ("done DEVEUI; note" with a note,
    // and counted as joined when joined), or "FAILED DEVEUI: reason" (devEui empty when the unit
    // had none).
    void Done(size_t port, const std::string &devEui, const std::string &note = {}, bool joined = false);
    void Failed(size_t port, const std::string &devEui, const std::string &reason);

    // The total counts the units that joined too, once this is called: joins are being checked.
    void CountJoins();
    std::string Total() const; // "2 done, 1 failed", with joins checked "2 done, 1 failed, 2 joined"
    bool AnyFailed() const;
    // Each failed unit: "PORT DEVEUI: reason" ("-" for no DevEUI).
    std::vector<std::string> Failures() const;

private:
    void Finish(size_t port, const std::string &status, bool done);
    void Draw();                   // with lock held
    std::string TotalText() const; // with lock held

    const CliContext &context_;
    const bool terminal_;
    std::vector<std::string> ports_;
    std::vector<std::string> lines_;
    mutable std::mutex lock_;
    bool drawn_ = false;
    size_t done_ = 0;
    std::optional<size_t> joined_; // none: joins are not checked
    std::vector<std::string> failures_;
};
