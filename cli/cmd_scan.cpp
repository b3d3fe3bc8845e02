// scan: finds the MODBUS address a modem answers when nobody remembers it.
#include <algorithm>
#include <memory>
#include <string>

#include "cli/addressguard.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/interrupt.h"
#include "cli/modemsession.h"
#include "cli/numbertext.h"
#include "cli/printable.h"
#include "cli/progressline.h"

namespace {

// By default every address set writes without --force.
struct ScanRange {
    int from = kFirstUnitAddress;
    int to = kLastUnitAddress;
    bool all = false;
};

// One short read (the about text) per address; a silent address costs the protocol's wait.
void Scan(const CliContext &context, const ScanRange &range)
{
    if (range.from > range.to)
        throw UsageError("--from " + std::to_string(range.from) + " is above --to " + std::to_string(range.to));
    ModemSession session(context);
    // Silence is what most addresses answer: asking each again would only make the scan longer.
    session.kernel.ReadRetries = std::max(context.options.retries, 0);
    CatchInterrupt();
    ProgressLine progress(context);
    nlohmann::json found = nlohmann::json::array();
    for (int address = range.from; address <= range.to; ++address) {
        if (Interrupted()) throw Stopped(StopReason() + " at address " + std::to_string(address));
        progress.Show("trying address " + std::to_string(address) + " (" + std::to_string(range.from) + " to " +
                      std::to_string(range.to) + ")");
        session.kernel.SetModbusAddress(static_cast<uint8_t>(address));
        std::string about;
        try {
            about = ReadAboutText(session.Modem());
        } catch (const TModemError &) {
            if (session.kernel.PortLost()) throw CommandFailed(session.kernel.GetLastError());
            continue; // silence or a garbled answer: nobody usable there
        }
        // The echo of the request alone reads as an empty text, until the line is known to echo.
        if (about.empty()) continue;
        progress.Clear();
        found.push_back({{"address", address}, {"about", about}});
        if (!context.options.json) context.Data(std::to_string(address) + " " + Printable(about));
        if (!range.all) break;
    }
    progress.Clear();
    if (context.options.json) context.Json({{"found", found}});
    if (found.empty())
        throw CommandFailed("no modem answered at addresses " + std::to_string(range.from) + " to " +
                            std::to_string(range.to));
}

} // namespace

void AddScanCommands(CLI::App &app, CliContext &context)
{
    auto range = std::make_shared<ScanRange>();
    CLI::App *scan = app.add_subcommand("scan", "Find the MODBUS address the modem answers");
    scan->add_option("--from", range->from, "first address to try, 1 to 255 (default 1)")
        ->transform(NumberOption())
        ->check(CLI::Range(1, 255))
        ->type_name("N");
    scan->add_option("--to", range->to, "last address to try, 1 to 255 (default 247)")
        ->transform(NumberOption())
        ->check(CLI::Range(1, 255))
        ->type_name("N");
    scan->add_flag("--all", range->all, "go on after the first answer");
    scan->footer("Each address gets one short read; a silent one costs about 30 ms (the answer wait), so\n"
                 "a scan of 1 to 247 takes about 7.5 seconds (about 20 seconds through a serial server,\n"
                 "which may hold an answer back 50 ms more). A silent address is asked again only with\n"
                 "--retries. Prints ADDRESS ABOUT-TEXT for each answer; exit 1 when none answers.\n\n"
                 "Examples:\n  lora-modem scan\n  lora-modem scan --from 1 --to 20 --all");
    scan->callback([&context, range] { Scan(context, *range); });
}
