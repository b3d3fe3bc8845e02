#pragma once

// Ctrl-C asks a running command to stop at its next safe point instead of killing it there.
// Commands without such points leave Ctrl-C alone: it ends them at once, which is harmless.
void CatchInterrupt();
bool Interrupted();

// As CatchInterrupt, and SIGTERM and SIGHUP too (a service manager stopping the command, an SSH
// session closing): a command that must record what it did stops at its next safe point on
// each. A closed output no longer ends it either (SIGPIPE ignored): its writes fail instead.
void CatchStopSignals();
// "Ctrl-C", "SIGTERM" or "SIGHUP": what asked to stop; "Ctrl-C" before anything did.
const char *InterruptName();
