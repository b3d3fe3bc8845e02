#include "cli/interrupt.h"

#include <signal.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t interrupted = 0; // the signal's number once one arrived

void OnInterrupt(int signal)
{
    interrupted = signal;
}

void Catch(int signal)
{
    struct sigaction action{};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

} // namespace

void CatchInterrupt()
{
    Catch(SIGINT);
}

void CatchStopSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) Catch(signal);
    ::signal(SIGPIPE, SIG_IGN);
}

const char *InterruptName()
{
    switch (interrupted) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "Ctrl-C";
    }
}

bool Interrupted()
{
    return interrupted != 0;
}
