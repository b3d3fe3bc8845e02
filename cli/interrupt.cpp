/*
 * Records the last stop signal in a flag that the handler only sets. Commands poll Interrupted()
 * at their safe points and later turn the signal into a message and an exit status.
 */
#include "cli/interrupt.h"

#include <signal.h>


namespace {

volatile sig_atomic_t interruptedBy = 0;

void OnInterrupt(int signal)
{
    interruptedBy = signal;
}

} // namespace

void CatchInterrupt()
{
    struct sigaction action{};
    action.sa_handler = OnInterrupt;
    // A line half written to stdout when the signal comes is finished, not cut.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void CatchStopSignals()
{
    CatchInterrupt();
    struct sigaction action{};
    ::sigaction(SIGINT, nullptr, &action);
    ::sigaction(SIGHUP, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted()
{
    return interruptedBy != 0;
}

std::string StopReason()
{
    switch (interruptedBy) {
    case SIGTERM: return "stopped by SIGTERM";
    case SIGHUP: return "stopped by SIGHUP";
    default: return "stopped by Ctrl-C";
    }
}

int StopStatus()
{
    return 128 + (interruptedBy != 0 ? interruptedBy : SIGINT);
}
