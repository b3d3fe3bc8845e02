// doctor: goes down the line step by step when nothing works (the node, the adapter, the
// serial server, the modem) and stops at the first failure, with its fix.
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/doctor/adaptercheck.h"
#include "cli/doctor/linecheck.h"
#include "cli/doctor/nodecheck.h"
#include "cli/errors.h"
#include "cli/portchoice.h"
#include "link/portaddress.h"

namespace {

// The --sysfs option and the callback share it through a shared_ptr, so the parsed value is the
// one Examine sees.
struct DoctorOptions {
    std::string sysfs = "/sys";
};

// Each step appends its checks to findings; a step that fails returns early, so later checks never
// run and findings.modem stays as it was.
DoctorFindings Examine(const CliContext &context, const DoctorOptions &options)
{
    DoctorFindings findings;
    std::string port;
    try {
        port = ChoosePort(context.options.port);
    } catch (const UsageError &failure) {
        findings.checks.push_back({DoctorCheck::Fail, "port", failure.what(), "plug the adapter in, or name its port with --port"});
        return findings;
    }
    // A remote port has no local node or adapter, so those steps are skipped and the line check
    // goes straight to the connection.
    if (!IsRemotePortPath(port)) {
        if (!CheckNode(port, findings)) return findings;
        // Nothing stops after the adapter step, so the line check runs whatever the adapter step
        // reported.
        CheckAdapter(port, options.sysfs, findings);
    }
    LineHandling handling;
    try {
        handling = LineHandlingOf(context.options);
    } catch (const UsageError &failure) {
        findings.checks.push_back({DoctorCheck::Fail, "settings", failure.what(), "correct it in the settings file"});
        return findings;
    }
    CheckLine(port, context.options.address, handling, findings);
    return findings;
}

// All checks are printed first; a null findings.modem then throws CommandFailed with an empty
// message, giving exit 1 with no line beyond the report.
void Doctor(const CliContext &context, const DoctorOptions &options)
{
    const DoctorFindings findings = Examine(context, options);
    if (context.options.json) {
        // The checks array starts empty, so a run stopped at the first step still yields a valid
        // list.
        nlohmann::json checks = nlohmann::json::array();
        for (const DoctorCheck &check : findings.checks) checks.push_back(ReportJson(check));
        context.Json({{"checks", checks}, {"echo", findings.echo}, {"modem", findings.modem}});
    } else {
        for (const DoctorCheck &check : findings.checks) context.Data(ReportLine(check));
    }
    // The report says it all.
    if (findings.modem.is_null()) throw CommandFailed("");
}

} // namespace

void AddDoctorCommands(CLI::App &app, CliContext &context)
{
    // The lambda below keeps a copy of this pointer, so the options outlive this function.
    auto options = std::make_shared<DoctorOptions>();
    CLI::App *doctor = app.add_subcommand("doctor", "Find what stands between this computer and the modem");
    doctor->add_option("--sysfs", options->sysfs, "the system's device folder, for latency timers (default /sys)")
        ->type_name("DIR");
    doctor->footer("Goes down the line one step at a time and stops at the first that fails: the port's\n"
                   "node (there, a serial port, yours to open, not held by another program, which it names),\n"
                   "the adapter (driver, maker, latency timer, RS-485 mode), for a serial server the\n"
                   "connection, then one harmless read of the modem's about text at --address (default\n"
                   "85). One line per step, ok, warn or fail, with the fix where there is one.\n"
                   "Exit 0 when the modem answered, 1 otherwise.\n\n"
                   "Examples:\n  lora-modem doctor\n  lora-modem --port /dev/ttyUSB1 --address 7 doctor\n"
                   "  lora-modem --json doctor | jq '.checks[] | select(.status != \"ok\")'");
    // context is captured by reference and must outlive the parsing that runs the callback.
    doctor->callback([&context, options] { Doctor(context, *options); });
}
