#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

// What one run of the lora-modem binary left behind.
struct CliRun {
    int status = -1; // exit status; -1 when it did not end by itself within the bound
    std::string out;
    std::string err;
};

// Runs lora-modem with args, no stdin and no inherited descriptors, and waits for it to end
// (killing it after a generous bound). started, when given, learns the process id; outSoFar,
// when given, sees the whole standard output each time more of it has arrived. With stdoutFile
// the standard output goes to that file (created 0600 when missing, emptied) instead.
CliRun RunLoraModem(const std::vector<std::string> &args, const std::function<void(pid_t)> &started = {},
                    const std::function<void(const std::string &)> &outSoFar = {},
                    const std::string &stdoutFile = {});

// The same, soFar seeing both outputs each time more of either has arrived.
CliRun RunLoraModemSeen(const std::vector<std::string> &args, const std::function<void(pid_t)> &started,
                        const std::function<void(const CliRun &)> &soFar);

// Runs another program the same way (no stdin, no inherited descriptors, the same bound).
CliRun RunProgram(const std::string &program, const std::vector<std::string> &args);

// Each line of a JSON Lines output, parsed (throws on a line that is no JSON).
std::vector<nlohmann::json> JsonLines(const std::string &out);

// Another user, for what a user without root meets; only root can run a program as one.
struct RunAs {
    uid_t uid;
    gid_t gid;
};
CliRun RunLoraModemAs(RunAs who, const std::vector<std::string> &args);
