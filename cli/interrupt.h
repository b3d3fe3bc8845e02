#pragma once

#include <string>

// Ctrl-C (and SIGTERM, which `timeout` and service managers send) asks a running command to
// stop at its next safe point instead of killing it there. Commands without such points leave
// both signals alone: they end them at once, which is harmless.
void CatchInterrupt();
bool Interrupted();
// "stopped by Ctrl-C", "stopped by SIGTERM" or "stopped by SIGHUP", for the message of a stopped
// command.
std::string StopReason();
// The exit status of a command stopped by the signal: 128 plus its number, as a shell reports
// a command the signal ended (130 for Ctrl-C).
int StopStatus();

// As CatchInterrupt, and SIGHUP too (an SSH session closing): a command that must record what it
// did stops at its next safe point on each. A closed output no longer ends it either (SIGPIPE
// ignored): its writes fail instead.
void CatchStopSignals();
