#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A program that bench starts and waits for: the start-up probes and lora-modem.

// A program built into the same folder as bench.
std::string ProgramBesideThis(const std::string &name);

struct ChildOptions {
    std::vector<std::string> environment; // NAME=value, in place of the inherited ones of those names
    bool keepErrors = true;               // standard error into the output, or to /dev/null
};

struct ChildRun {
    int status = -1;    // exit status; -1 when it did not exit by itself
    std::string output; // its standard output
    int64_t startNs = 0; // CLOCK_MONOTONIC just before the spawn
    int64_t endNs = 0;   // CLOCK_MONOTONIC once it has been waited for
    long peakKib = 0;    // its peak resident size

    double Ms() const { return double(endNs - startNs) / 1e6; }
    std::string OutputOnOneLine() const; // its lines joined by " / ", for a table's cell
};

// Spawns command (the program's path first) with no standard input and waits for it to end;
// started, when given, learns its process id before it is waited for. Throws std::runtime_error
// when it cannot be spawned.
ChildRun RunChild(const std::vector<std::string> &command, const ChildOptions &options = {},
                  const std::function<void(pid_t)> &started = {});
