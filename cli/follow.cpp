/*
 * Helpers for commands that keep following a port or broker after it goes away. They register the
 * follow options, wait for a return in short slices that look for Ctrl-C, make timestamps and gap
 * records for the output, and reopen a lost serial port. AwaitReturn is the core loop.
 * ReopenWhenBack feeds it a device watch so that a node coming back wakes the wait at once; when
 * no watch could be made, it falls back to plain sleeps.
 */
#include "cli/follow.h"

#include <poll.h>
#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "cli/interrupt.h"
#include "link/devicewatch.h"

namespace {

// How often a wait with nothing to wake it looks for Ctrl-C and the end of its bound.
constexpr int kInterruptLookMs = 200;
// The upper limit of --reconnect-wait: one week in seconds.
constexpr double kMaxWaitSeconds = 7 * 24 * 3600;

} // namespace

void AddFollowOptions(CLI::App &command, FollowOptions &options, const std::string &followHelp, const std::string &what)
{
    CLI::Option *follow = command.add_flag("--follow", options.follow, followHelp);
    // --reconnect-wait is refused unless --follow is given too. Left out, it keeps the default of
    // -1, which means no bound.
    command
        .add_option("--reconnect-wait", options.reconnectWaitSeconds,
                    "with --follow: give up when the " + what + " is not back within this many seconds (default: wait "
                    "for ever)")
        ->check(CLI::Range(0.0, kMaxWaitSeconds))
        ->needs(follow)
        ->type_name("SECONDS");
}

bool AwaitReturn(const FollowOptions &options, const std::function<bool()> &comesBack,
                 const std::function<void(int)> &watchWoke)
{
    using Clock = std::chrono::steady_clock;
    const bool bounded = options.reconnectWaitSeconds >= 0;
    // With no bound, end is never read. The double seconds are converted to the clock's own tick.
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(bounded ? options.reconnectWaitSeconds : 0));
    while (!Interrupted()) {
        if (comesBack()) return true;
        int waitMs = kInterruptLookMs;
        if (bounded) {
            // The remainder is rounded up, so less than a millisecond still waits instead of
            // spinning with 0. The last slice is cut short to end at the bound: 450 ms left gives
            // waits of 200, 200 and then 50.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            if (left < waitMs) waitMs = static_cast<int>(left);
        }
        watchWoke(waitMs);
    }
    return false;
}

bool PauseUnlessInterrupted(int ms)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!Interrupted()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return true;
        ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, kInterruptLookMs)));
    }
    return false;
}

std::string UtcTimeNow()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char milliseconds[8];
    // tv_usec stays below a million, so the milliseconds stay in 0 to 999 and the field always has
    // three digits.
    std::snprintf(milliseconds, sizeof milliseconds, ".%03dZ", static_cast<int>(now.tv_usec / 1000) % 1000);
    return text + std::string(milliseconds);
}

void NoteGap(const CliContext &context, const std::string &from, const std::string &to, const std::string &cause)
{
    if (context.options.json) context.JsonLine({{"gap", {{"from", from}, {"to", to}, {"cause", cause}}}});
    else context.Data(from + " gap until " + to + ": " + cause);
}

std::string NotBackText(const std::string &lost, const FollowOptions &options)
{
    std::ostringstream seconds;
    seconds << options.reconnectWaitSeconds;
    return lost + "; not back within " + seconds.str() + " s";
}

bool ReopenWhenBack(TExchangeKernel &kernel, const std::string &path, const FollowOptions &options)
{
    kernel.Close();
    // Watching starts before the first look, so that a return between the two is not missed.
    const std::unique_ptr<DeviceWatch> watch = WatchDevices({path});
    const auto comesBack = [&] { return kernel.Open(path); };
    const auto watchWoke = [&](int ms) {
        if (watch) WaitForDeviceChange(*watch, ms);
        else ::poll(nullptr, 0, ms);
    };
    return AwaitReturn(options, comesBack, watchWoke);
}
