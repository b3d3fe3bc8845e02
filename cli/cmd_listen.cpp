// listen: the bytes that reach the port outside any exchange, as timestamped hex lines.
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/follow.h"
#include "cli/interrupt.h"
#include "cli/modemsession.h"
#include "device/hextext.h"
#include "link/adapteridentity.h"
#include "link/listenstep.h"
#include "link/protocol.h"
#include "link/rtuframes.h"

namespace {

// The wait before each one-byte read in echo mode, as the window's default.
constexpr int kEchoWaitMs = 10;
constexpr double kMaxSeconds = 7 * 24 * 3600;
// MODBUS RTU ends a frame after 3.5 characters of silence: 1.8 ms at 19200 baud.
constexpr int kDefaultGapMs = 2;
// How often a silent line is looked at for Ctrl-C and the end of --for.
constexpr int kIdleLookMs = 100;

using Clock = std::chrono::steady_clock;

struct ListenOptions {
    bool echo = false;
    bool frames = false;
    int gapMs = kDefaultGapMs;
    double seconds = 0; // 0: until Ctrl-C
    FollowOptions follow;
};

std::string TimeNow()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(now.tv_usec / 1000));
    return text;
}

std::string Hex(const bytes &data, const char *separator)
{
    std::string text;
    BytesToHexText(text, data, data.size(), separator);
    return text;
}

// Each line goes out as soon as it is known: a text line, or with --json one JSON Lines object
// {"received"|"echoed"|"frame": {"time", "data", "crc_ok"}}.
class ListenOutput {
public:
    explicit ListenOutput(const CliContext &context) : context_(context)
    {
        context_.jsonLines = context_.options.json;
    }

    void Bytes(const char *kind, const std::string &time, const bytes &data)
    {
        const bool echoed = std::string(kind) == "echoed";
        if (context_.options.json) context_.JsonLine({{kind, {{"time", time}, {"data", Hex(data, "")}}}});
        else context_.Data(time + (echoed ? " >> " : " ") + Hex(data, " "));
    }

    // Bytes between two silences form one frame.
    void Frame(const std::string &time, const bytes &frame)
    {
        const bool crcOk = ModbusCrcHolds(frame);
        if (context_.options.json)
            context_.JsonLine({{"frame", {{"time", time}, {"data", Hex(frame, "")}, {"crc_ok", crcOk}}}});
        else context_.Data(time + " " + Hex(frame, " ") + (crcOk ? "  CRC ok" : "  CRC bad"));
    }

    // The bytes between two gaps, with the frames a burst of the adapter may hold apart.
    void Burst(const std::string &time, const bytes &burst)
    {
        for (const bytes &frame : SplitBurst(burst)) Frame(time, frame);
    }

private:
    const CliContext &context_;
};

// Frames split where the line falls silent for the gap, timed as the bytes arrive. True when the
// port was lost.
bool ListenForFrames(ModemSession &session, const ListenOptions &options, Clock::time_point end, ListenOutput &output)
{
    const auto gap = std::chrono::milliseconds(options.gapMs);
    bytes burst;
    std::string burstTime;
    Clock::time_point lastByte;
    while (!Interrupted() && (options.seconds == 0 || Clock::now() < end)) {
        const auto waitMs = burst.empty() ? std::chrono::milliseconds(kIdleLookMs)
                                          : std::chrono::ceil<std::chrono::milliseconds>(lastByte + gap - Clock::now());
        session.kernel.WaitForInput(static_cast<int>(std::max<int64_t>(waitMs.count(), 0)));
        bytes received;
        session.kernel.ReadDMA(received, 0, false);
        const auto now = Clock::now();
        if (received.empty()) {
            // Only a silence seen ends a frame: a late look at a busy machine is no gap.
            if (!burst.empty() && now - lastByte >= gap) {
                output.Burst(burstTime, burst);
                burst.clear();
            }
            if (session.kernel.PortLost()) {
                // What was captured before the adapter went away is kept: it goes out first.
                if (!burst.empty()) output.Burst(burstTime, burst);
                return true;
            }
            continue;
        }
        if (burst.empty()) burstTime = TimeNow();
        burst.insert(burst.end(), received.begin(), received.end());
        lastByte = now;
    }
    if (!burst.empty()) output.Burst(burstTime, burst);
    return false;
}

// The bytes one at a time, or as frames split by the echo's reads; true when the port was lost.
bool ListenForBytes(ModemSession &session, const ListenOptions &options, Clock::time_point end, ListenOutput &output)
{
    bytes frame;
    std::string frameTime;
    const auto endFrame = [&] {
        if (!frame.empty()) output.Frame(frameTime, frame);
        frame.clear();
    };
    while (!Interrupted() && (options.seconds == 0 || Clock::now() < end)) {
        const ListenLook look = ListenOnce(session.kernel, options.echo, kEchoWaitMs);
        if (look.received.empty()) {
            // What was captured before the adapter went away is kept: the frame goes out first.
            endFrame();
            if (session.kernel.PortLost()) return true;
            continue;
        }
        const std::string time = TimeNow();
        if (options.frames) {
            if (frame.empty()) frameTime = time;
            frame.insert(frame.end(), look.received.begin(), look.received.end());
        } else {
            output.Bytes("received", time, look.received);
        }
        if (look.echoed) output.Bytes("echoed", time, look.received);
    }
    endFrame();
    return false;
}

void Listen(const CliContext &context, const ListenOptions &options)
{
    if (options.seconds < 0 || options.seconds > kMaxSeconds) throw UsageError("--for must be from 0 to 604800 seconds");
    ModemSession session(context);
    CatchInterrupt();
    // The port is the path the user gave, whichever node it leads to after a replug.
    const std::string port = session.kernel.PortName;
    context.Info("listening on " + port + (options.seconds > 0 ? "" : "; Ctrl-C stops"));
    ListenOutput output(context);
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    while (options.frames && !options.echo ? ListenForFrames(session, options, end, output)
                                           : ListenForBytes(session, options, end, output)) {
        const std::string lost = session.kernel.GetLastError();
        if (!options.follow.follow) throw CommandFailed(lost);
        const std::string from = TimeNow();
        context.Info(lost + "; waiting for it to come back");
        // --for ends the wait as it ends the listening.
        FollowOptions wait = options.follow;
        if (options.seconds > 0) {
            const double left = std::max(std::chrono::duration<double>(end - Clock::now()).count(), 0.0);
            if (wait.reconnectWaitSeconds < 0 || left < wait.reconnectWaitSeconds) wait.reconnectWaitSeconds = left;
        }
        if (!ReopenWhenBack(session.kernel, port, wait)) {
            if (Interrupted() || (options.seconds > 0 && Clock::now() >= end)) break;
            throw CommandFailed(NotBackText(lost, options.follow));
        }
        NoteGap(context, from, TimeNow(), lost);
        context.Info("Port \"" + port + "\" is back (now " + KernelNameNow(port) + ")");
    }
    if (Interrupted()) throw Stopped("");
}

} // namespace

void AddListenCommands(CLI::App &app, CliContext &context)
{
    auto options = std::make_shared<ListenOptions>();
    CLI::App *listen = app.add_subcommand("listen", "Print the bytes that arrive on the port, as timestamped hex lines");
    listen->add_flag("--echo", options->echo, "send each received byte straight back, one at a time");
    listen->add_option("--for", options->seconds, "stop after this many seconds (default: at Ctrl-C)")->type_name("SECONDS");
    listen->add_flag("--frames", options->frames, "split the bytes into MODBUS RTU frames by silence, with their CRC");
    listen->add_option("--gap", options->gapMs, "with --frames: the silence in ms that ends a frame, 1 to 1000 (default 2, the "
                                                "3.5 characters of MODBUS RTU at 19200 baud)")
        ->check(CLI::Range(1, 1000))
        ->type_name("MS");
    AddFollowOptions(*listen, options->follow, "when the port is lost, wait for it to come back and go on", "port");
    listen->footer("Lines come in time order, newest last: TIME HEX, and with --echo TIME >> HEX for each byte\n"
                   "sent back. With --frames each frame ends with \"CRC ok\" or \"CRC bad\"; a burst that holds\n"
                   "a whole frame and more is cut after that frame. Each line is written as soon as it is known.\n"
                   "With --json each line is one JSON object (JSON Lines):\n"
                   "{\"received\": {\"time\", \"data\"}}, {\"echoed\": ...} or {\"frame\": {\"time\", \"data\",\n"
                   "\"crc_ok\"}}; a failure adds {\"error\": ...} after what was captured. Ctrl-C or SIGTERM\n"
                   "stops at the end of a line (exit status 130 or 143).\n"
                   "With --follow a lost port is waited for: when the path given names a device again (even\n"
                   "another node, as a by-id name does after a replug) it is opened again with the same\n"
                   "settings, and the output notes the gap: TIME gap until TIME: CAUSE, or with --json\n"
                   "{\"gap\": {\"from\", \"to\", \"cause\"}}. A device under any other path is never taken.\n\n"
                   "Examples:\n  lora-modem listen\n  lora-modem listen --frames --for 60 > line.log\n"
                   "  lora-modem --port /dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0 listen --follow");
    listen->callback([&context, options] { Listen(context, *options); });
}
