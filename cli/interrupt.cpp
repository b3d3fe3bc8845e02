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

bool Interrupted()
{
    return interruptedBy != 0;
}

std::string StopReason()
{
    return interruptedBy == SIGTERM ? "stopped by SIGTERM" : "stopped by Ctrl-C";
}

int StopStatus()
{
    return 128 + (interruptedBy != 0 ? interruptedBy : SIGINT);
}
