/*
 * Polls a modem port until a modem answers, answers again, or stops answering. Each wait probes by
 * reading the modem's about text and sleeps between tries through Pause, which checks Ctrl-C and
 * the process-wide waitsStopped flag every 50 ms. A wait ends on its bound, on Ctrl-C or after
 * StopWaiting. Nothing here clears waitsStopped, so once it is set every later wait in the process
 * also returns at its first check.
 */
#include "cli/provision/modemwait.h"

#include <atomic>
#include <thread>

#include "cli/interrupt.h"
#include "link/adapteridentity.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> waitsStopped = false;

bool Stopped()
{
    return Interrupted() || waitsStopped;
}

std::string About(const ModemContext &modem)
{
    return ReadAboutText(modem);
}

// Sleeps one poll interval in short steps; false on Ctrl-C.
bool Pause()
{
    constexpr auto kStep = std::chrono::milliseconds(50);
    // Short steps rather than one sleep, so a stop is noticed within about 50 ms instead of a
    // whole poll interval.
    for (auto slept = Clock::duration::zero(); slept < kPollInterval; slept += kStep) {
        if (Stopped()) return false;
        std::this_thread::sleep_for(kStep);
    }
    // Checked again after the last step, so a stop that came during it is not reported as a
    // finished pause.
    return !Stopped();
}

bool Within(Clock::time_point start, WaitBound bound)
{
    // With no bound the wait lasts until stopped; otherwise the bound counts from the start of the
    // wait, not from the last poll.
    return !bound || Clock::now() - start < *bound;
}

} // namespace

void StopWaiting()
{
    waitsStopped = true;
}

bool AdapterPresent(const std::string &port)
{
    return !port.starts_with('/') || !NodeBehind(port).empty();
}

std::unique_ptr<ModemSession> WaitForModem(const std::string &port, int address, LineHandling handling, WaitBound bound,
                                           std::string &about, const std::function<void(bool)> &presence)
{
    const auto start = Clock::now();
    std::optional<bool> present;
    for (;;) {
        // present starts empty, so presence hears the first reading and after that only changes
        // from the last value it heard.
        if (presence && present != AdapterPresent(port)) {
            present = AdapterPresent(port);
            presence(*present);
        }
        try {
            // A new session on each try: when opening or reading throws, the session is dropped
            // and the next poll starts over.
            auto session = std::make_unique<ModemSession>(port, address, handling);
            about = session->Run(About);
            return session;
        } catch (const CommandFailed &) {
            // No adapter, or no modem on it yet.
        }
        if (!Within(start, bound) || !Pause()) return nullptr;
    }
}

std::optional<std::string> WaitForAnswer(ModemSession &session, WaitBound bound)
{
    const auto start = Clock::now();
    for (;;) {
        try {
            return session.Run(About);
        } catch (const CommandFailed &) {
            // Still starting.
        }
        if (!Within(start, bound) || !Pause()) return std::nullopt;
    }
}

void WaitUntilGone(ModemSession &session)
{
    // silent counts missed answers in a row; any answer resets it to zero, so only
    // kSilentPollsGone misses in a row, or a lost port, end the wait.
    for (int silent = 0; silent < kSilentPollsGone && Pause();) {
        try {
            session.Run(About);
            silent = 0;
        } catch (const CommandFailed &) {
            if (session.kernel.PortLost()) return;
            ++silent;
        }
    }
}
