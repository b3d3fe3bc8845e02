#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "cli/context.h"
#include "link/kernelunit_v2.h"

// --follow and --reconnect-wait: what a command that watches a port or a broker does when it goes
// away. Without --follow it ends; with it, it waits for the same port or broker to come back,
// for ever or at most reconnectWaitSeconds.
struct FollowOptions {
    bool follow = false;
    double reconnectWaitSeconds = -1; // below 0: no bound
};

// followHelp: what --follow does; what: what may go away ("port", "broker").
void AddFollowOptions(CLI::App &command, FollowOptions &options, const std::string &followHelp, const std::string &what);

// Waits ms, looking for Ctrl-C at least every few tenths of a second; false when it came.
bool PauseUnlessInterrupted(int ms);

// Waits while comesBack() is false, looking again each time watchWoke(ms) returns (true when
// something changed, false when the time was up) and at least every few tenths of a second for
// Ctrl-C; true once comesBack() holds, false when the bound passes or Ctrl-C comes first.
bool AwaitReturn(const FollowOptions &options, const std::function<bool()> &comesBack,
                 const std::function<void(int)> &watchWoke);

// Now in UTC, to the millisecond: 2026-12-18T10:15:02.114Z.
std::string UtcTimeNow();

// The gap in a followed output: {"gap": {"from", "to", "cause"}} in JSON Lines, else the line
// "FROM gap until TO: CAUSE" on standard output.
void NoteGap(const CliContext &context, const std::string &from, const std::string &to, const std::string &cause);

// The message of a follow that gave up: the loss, and for how long it was waited for.
std::string NotBackText(const std::string &lost, const FollowOptions &options);

// Closes the lost port, then opens path again, with the kernel's settings, as soon as it names a
// device again (whichever node it now leads to); false as AwaitReturn.
bool ReopenWhenBack(TExchangeKernel &kernel, const std::string &path, const FollowOptions &options);
