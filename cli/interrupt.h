#pragma once

#include <string>

// Ctrl-C (and SIGTERM, which `timeout` and service managers send) asks a running command to
// stop at its next safe point instead of killing it there. Commands without such points leave
// both signals alone: they end them at once, which is harmless.
void CatchInterrupt();
bool Interrupted();
// "stopped by Ctrl-C" or "stopped by SIGTERM", for the message of a stopped command.
std::string StopReason();
// The exit status of a command stopped by the signal: 128 plus its number, as a shell reports
// a command the signal ended (130 for Ctrl-C).
int StopStatus();
