#pragma once

#include <stdexcept>

// Exit status of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // the device failed, or a check did not hold
constexpr int kExitUsage = 2;  // bad usage or bad input; nothing was sent

// Bad usage or input, found before anything is sent.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device failed or a check did not hold. An empty text means the command has already
// said all there is to say.
class CommandFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user stopped the command (Ctrl-C or SIGTERM) and it stopped at a safe point; the exit
// status is StopStatus(). An empty text: the stop is the command's usual end (listen) and
// needs no message. A CommandFailed too, so that provisioning counts it as a unit's failure.
class Stopped : public CommandFailed {
public:
    using CommandFailed::CommandFailed;
};
