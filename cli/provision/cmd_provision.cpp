// provision: a production station that flashes, configures, checks and registers modems on
// several ports at once, each with its own identity.
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/configfile.h"
#include "cli/errors.h"
#include "cli/provision/firmwarestep.h"
#include "cli/provision/labelfiles.h"
#include "cli/provision/preflight.h"
#include "cli/interrupt.h"
#include "cli/portchoice.h"
#include "cli/provision/provisionworker.h"
#include "cli/servercommands.h"
#include "cli/serversettings.h"
#include "netserver/serverapi.h"

namespace {

// The values of provision's options, which CLI11 fills and PlanOf and ReportPath read.
struct ProvisionOptions {
    std::string site;
    std::string ids;
    std::string firmware;
    bool registerUnits = false;
    // Each entry gets its own worker thread; its index is that worker's slot in ends.
    std::vector<std::string> ports;
    // When empty, DefaultReport places the report beside the ids file.
    std::string report;
    std::string url;
    std::string api; // empty: the site file's, then the settings file's
    // With --once, a port stopped by a signal counts as unfinished at the end.
    bool once = false;
    // Ends after the input, report and server checks, before the ledger is opened or any port is
    // used.
    bool check = false;
    // When empty, no command is run for a unit that is done.
    std::string onDone;
    // When empty, no labels are written.
    std::string labels;
    double verifyJoin = 0; // 0: the site file's [station] verify_join
    bool retest = false;
};

// Printed beneath provision's option list in its help.
constexpr const char *kFooter = R"(Per modem, in order: (--firmware) boot mode, download, restart and wait for the
modem; the site's configuration written as apply writes it, with the next free
identity of UNITS.csv; everything read back and compared; (--register) the device
created on the network server with its keys (OTAA) or its session (ABP), and read
back from the server. A unit is done only when every step asked for was verified.

UNITS.csv has a header naming dev_eui, app_key and nwk_key, and optionally join_eui,
dev_addr, name and serial (for --labels). The first five go to the modem's
lorawan.dev_eui, lorawan.app_key, lorawan.nwk_key, lorawan.join_eui and
lorawan.dev_addr; what a unit does not give comes from SITE.toml. On the server the
device is named by name, else its DevEUI.

ABP: the modem uses its two keys as the session keys. The server is given (please
check this holds for your modems):
  dev_eui -> devEUI, dev_addr -> devAddr, app_key -> appSKey,
  nwk_key -> nwkSEncKey, sNwkSIntKey and fNwkSIntKey, frame counters 0.
ABP units need dev_addr in UNITS.csv.

With --firmware, a SITE.toml holding [firmware] keep_settings = true keeps each
modem's settings across the download: they are saved first (as flash --keep-settings
saves them, in ~/.local/share/lora-modem-configurator/saved-settings), written back
once the new firmware answers and read back; a setting not restored fails the unit,
naming it and the file to apply by hand. The site's configuration is written after.

SITE.toml's [netserver] section names application_id (a number on ChirpStack v3, a
UUID string on v4) and device_profile_id, which --register needs, and may name
api = "auto" | "v3" | "v4" (--api overrides it; auto asks the server once). The server's base URL and API token come from the settings file
(/etc/xdg/lora-modem-configurator/configurator.ini, then
~/.config/lora-modem-configurator/configurator.ini: netserver/baseUrl and
netserver/token), the token also from $LORA_MODEM_TOKEN, and the URL from --url.

The report (default: UNITS.report.csv beside UNITS.csv) is also the ledger:
  time,port,about,firmware,dev_eui,result,reason
An identity is written to it, as "failed,not finished", before it reaches a modem;
a line with the outcome follows. Identities the report names are never handed out
again, so a rerun after a kill or a failure goes on with the next one. The report is
locked while an identity is taken, so several processes may share it. It stays open
while the station runs: if it is moved, deleted or emptied, no identity is handed out
any more, the units under way are finished, and the run ends with status 1.

A modem counts as done already only when it holds the whole identity of a unit the
report has done (DevEUI, JoinEUI and keys, and for ABP the DevAddr); one holding
only such a DevEUI fails without a write.

Without --register the report is the only ledger: a copy of it, another --report or
a second UNITS.csv with the same DevEUIs hands the same identities out again, and
nothing can tell. With --register the network server is the arbiter across reports
and stations: before an identity reaches a modem its DevEUI is looked up on the
server, and one the server has already is recorded as used ("already on the
server") and the next one is taken.

Each port waits for a modem (with --once at most 60 s), provisions it, waits until
it is taken away (no answer), and waits for the next one, until Ctrl-C. A terminal
shows a line per port and the total; stdout has one line per unit. A port whose
adapter is pulled shows "adapter gone" and waits for the same adapter (its
/dev/serial/by-id name), under whatever kernel name it comes back; a unit the loss
cut off keeps its identity for the resume below. Name the ports by their
/dev/serial/by-path names so that identical adapters keep their order.
Ctrl-C, SIGTERM and SIGHUP stop each port at its next safe point, with the outcome
recorded. At the end stderr sums up: units done and failed (each failure with port,
DevEUI and reason), identities done, used up and left (a warning below ten left).

Before an identity is taken, a modem holding one whose last line is "not finished" is
finished with it (its device on the server completed, not made again). A device
created for a unit that then fails is deleted again ("removed from the server").
With --register the server is checked before any modem is touched (token,
application, device profile); --check does that and the input checks alone.

--verify-join SECONDS (or verify_join = SECONDS under [station]), with --register:
once the unit is registered, its modem is restarted and its join event (OTAA), or
its first uplink (ABP), is waited for through the server's MQTT broker (mqtt =
"mqtt://HOST:1883" under [netserver], else netserver/mqtt of the settings file) or,
on ChirpStack v3 without a broker, its REST event stream. Joined: the done line
gains "joined TIME rssi=R snr=S dev_addr=A" (v3 gives no time of its own: then the
time the event arrived). A join the server refused fails the unit with the server's
own words ("DevNonce has already been used"); no event within the bound fails it
with "did not join within N s". Either way the unit keeps its identity: a rerun on
that modem tries the join again, and gives it no new one. The total counts the
units that joined.

The key the server checks: ChirpStack checks a LoRaWAN 1.0.x join with the device's
nwkKey alone (appKey only for 1.1). Which of the modem's two key items its firmware
takes as the 1.0.x root key cannot be read off the modem: [netserver] root_key =
"nwk_key" (the default: nwk_key -> nwkKey, app_key -> appKey) or "app_key" (app_key
-> nwkKey, nwk_key -> appKey), and lorawan_version = "1.0" (default) or "1.1"
(both keys in their own place). A wrong choice shows under --verify-join as "did
not join within N s" or as the server's MIC error ("MIC of join-request is invalid,
make sure keys are correct" on v4; v3 says nothing of a wrong MIC). The unit
keeps its identity; delete its device on the server before the rerun with the
right choice.

--retest (or retest = true under [station]) runs a unit the report has done again
for its join only: nothing is written to the modem, and on ChirpStack v4 the
DevNonces the server has seen from the device are flushed first (DELETE
/api/devices/{devEui}/dev-nonces), so that a modem tested before may join again.
ChirpStack v3 has no such flush: its "Clear DevNonce" (3.17.5 on) keeps the device's
20 newest activations, which hold the DevNonces a re-test repeats, and answers
success whatever the network server did. --retest on v3 flushes nothing: a re-test
whose DevNonce the server has seen fails with the server's words.

--on-done runs a shell command for each unit done, before its done line, with
DEV_EUI, JOIN_EUI, NAME, PORT, ABOUT and FIRMWARE set and nothing else of this
environment but PATH, HOME, USER, LOGNAME, LANG, LC_ALL, LC_CTYPE, TZ, TMPDIR; a
failure is noted in the done line and does not undo the unit.

--labels DIR writes two files for each unit done, before its done line and before
--on-done: DEVEUI.svg, a QR code with the DevEUI, the name and (with
--verify-join) the join's time printed beneath it, and DEVEUI.zpl, the same for a
Zebra printer (203 dpi; the printer draws the code).
The code holds the LoRa Alliance TR005 identification string
  LW:D0:<JoinEUI>:<DevEUI>:<ProfileID>[:S<serial>]
with the JoinEUI the modem holds, the ProfileID from SITE.toml's [label] profile_id
(8 hex digits: the vendor ID, then the vendor's profile ID; --labels without it is
refused) and the serial from an optional serial column of UNITS.csv (A-Z, 0-9, -, .
and /). No key is ever on a label. Each file is written beside its place and renamed
into it, so no label is ever half written; a label that cannot be written is noted
in the done line and does not undo the unit.

--address, --answer-wait, --retries and --echo (before or after the command) apply to
every port: a slow link needs the longer wait here as for any command. Without --echo,
the site file's [line] echo ("auto", "on" or "off") says whether the lines echo.

Exit status: 0 every unit done (or left alone: a modem holding the whole identity of
a unit the report has done already), also when Ctrl-C, SIGTERM or SIGHUP ends a
station without --once; 1 a unit failed, no identity was left, no modem answered or
the report was replaced; 2 bad input (no modem touched).

Examples:
  lora-modem provision --config site.toml --ids units.csv --port /dev/ttyUSB0 --port /dev/ttyUSB1
  lora-modem provision --config site.toml --ids units.csv --register --once --port /dev/ttyUSB0
  lora-modem provision --config site.toml --ids units.csv --register --verify-join 60 --labels labels --port /dev/ttyUSB0)";

// Strips a trailing ".csv" (case-sensitive): "units.csv" and "units" both give "units.report.csv",
// while "UNITS.CSV" gives "UNITS.CSV.report.csv".
std::string DefaultReport(const std::string &ids)
{
    const std::string stem = ids.ends_with(".csv") ? ids.substr(0, ids.size() - 4) : ids;
    return stem + ".report.csv";
}

// --check, the ledger and the final error all call this, so they all name the same file.
std::string ReportPath(const ProvisionOptions &options)
{
    return options.report.empty() ? DefaultReport(options.ids) : options.report;
}

bool SiteIsAbp(const Configuration &site)
{
    // True when any site value is lorawan.activation with the text ABP.
    return std::ranges::any_of(site.values, [](const ConfigValue &value) {
        return std::string(value.parameter->name) == "lorawan.activation" && ValueText(value) == "ABP";
    });
}

// A join is watched on the unit's device: through a broker, or v3's REST event stream.
void CheckJoinInputs(const ProvisionOptions &options, const ProvisionPlan &plan)
{
    // Checked first, so a --retest without a join wait is reported before the needs of
    // --verify-join.
    if (plan.retest && plan.verifyJoinSeconds <= 0)
        throw UsageError("--retest runs a unit done already again for its join: it needs --verify-join SECONDS "
                         "(or verify_join under [station] in " + options.site + ")");
    if (plan.verifyJoinSeconds <= 0) return;
    if (!options.registerUnits)
        throw UsageError("--verify-join needs --register: the join is watched on the unit's device on the network "
                         "server");
    // Reached only with --register, so ServerAccess has set plan.server. On V4 the site's mqtt
    // setting must give a usable broker according to BrokerAccess; any other API passes this
    // check.
    if (plan.server.api == NetApi::V4 && !BrokerAccess(plan.site.server.mqttUrl, std::string(16, '0')))
        throw UsageError("--verify-join: ChirpStack v4 sends a device's events only through its MQTT integration: "
                         "set mqtt = \"mqtt://HOST:1883\" under [netserver] in " + options.site +
                         " or netserver/mqtt in the settings file");
}

// Every input checked before a worker starts.
ProvisionPlan PlanOf(const ProvisionOptions &options, const CliContext &context)
{
    // Its record is the report; one document at the end would tell nothing while it runs.
    if (context.options.json) throw UsageError("provision keeps its record in the report, not in --json");
    // Ports given before the command land in the global options, so the message then tells where
    // they belong.
    if (options.ports.empty() && !options.check)
        throw UsageError(context.options.port.empty()
                             ? "--port is required: one for each adapter (or --check to check the inputs only)"
                             : "provision takes its ports after the command: lora-modem provision --port PATH ...");
    ProvisionPlan plan;
    // The site and the identities load first, so their errors come before the port and server
    // checks.
    plan.site = LoadConfiguration(options.site);
    plan.identities = LoadIdentities(options.ids);
    // An ids file without a single identity is bad input.
    if (plan.identities.empty()) throw UsageError(options.ids + ": holds no identity");
    // Each port, compared as given, is checked against all the others, and the first repeated one
    // is named.
    for (size_t i = 0; i < options.ports.size(); ++i)
        if (std::count(options.ports.begin(), options.ports.end(), options.ports[i]) > 1)
            throw UsageError("--port " + options.ports[i] + " is given twice");
    if (options.registerUnits) {
        if (plan.site.server.applicationId.empty() || plan.site.server.deviceProfileId.empty())
            throw UsageError(options.site + ": --register needs application_id and device_profile_id in [netserver]");
        // On an ABP site every identity needs dev_addr; the error names the file and the
        // identity's line, for example units.csv:7.
        if (SiteIsAbp(plan.site))
            for (const Identity &identity : plan.identities)
                if (IdentityText(identity, "lorawan.dev_addr").empty())
                    throw UsageError(options.ids + ":" + std::to_string(identity.line) + ": ABP needs dev_addr");
        // An empty --api takes the site file's api; what the server access finds is passed on to
        // Info.
        plan.server = ServerAccess(options.url, plan.site.server.applicationId,
                                   options.api.empty() ? plan.site.server.api : options.api,
                                   [&context](const std::string &found) { context.Info(found); });
        // The token, application and device profile are checked here, before any modem is touched.
        CheckServer(plan.server, plan.site.server);
    }
    if (!options.labels.empty()) {
        if (plan.site.labelProfileId.empty())
            throw UsageError(options.site + ": --labels needs profile_id in [label] (8 hex digits: the vendor ID and "
                                            "the vendor's profile ID)");
        // The label folder is checked before any worker starts.
        CheckLabelFolder(options.labels);
    }
    if (!options.firmware.empty()) {
        plan.firmwareRows = LoadFirmware(options.firmware);
        plan.firmwareFile = options.firmware;
    }
    // A --verify-join above 0 wins, else the site's [station] verify_join applies: no option and
    // verify_join = 60 give 60.
    plan.verifyJoinSeconds = options.verifyJoin > 0 ? options.verifyJoin : plan.site.station.verifyJoinSeconds;
    // Either the flag or the site's retest = true turns it on.
    plan.retest = options.retest || plan.site.station.retest;
    // Runs only once both join values and plan.server are set, because it reads all three.
    CheckJoinInputs(options, plan);
    plan.registerUnits = options.registerUnits;
    plan.once = options.once;
    plan.onDone = options.onDone;
    plan.labels = options.labels;
    plan.address = context.options.address;
    // LineHandlingOf also reads the settings file for RS-485, and a fault there is a UsageError
    // here too.
    plan.line = LineHandlingOf(context.options);
    // Only without --echo does the site's [line] echo replace the Auto default.
    if (!context.options.echo && plan.site.lineEcho) plan.line.echo = *plan.site.lineEcho;
    return plan;
}

// The summary warns when fewer than this many identities are left.
constexpr size_t kFewIdentities = 10;

// What the run did and what is left, at its end and after Ctrl-C.
void Summarise(const CliContext &context, const StatusBoard &board, const IdentityTally &tally, const std::string &ids)
{
    context.Info(board.Total());
    for (const std::string &failure : board.Failures()) context.Info("failed: " + failure);
    context.Info("identities: " + std::to_string(tally.done) + " done, " + std::to_string(tally.usedUp) +
                 " used up, " + std::to_string(tally.left) + " left");
    // Zero left is warned about as well.
    if (tally.left < kFewIdentities)
        context.Warn("warning: only " + std::to_string(tally.left) + " identities left in " + ids);
}

void Provision(const CliContext &context, const ProvisionOptions &options)
{
    // A fault in the plan ends the run before the report is opened, before any thread starts and
    // before any modem is touched.
    const ProvisionPlan plan = PlanOf(options, context);
    if (options.check) {
        // --check also checks the report file, then returns without taking the ledger.
        CheckReport(ReportPath(options));
        context.Info("check passed: " + std::to_string(plan.identities.size()) + " identities, the report " +
                     ReportPath(options) + (options.registerUnits ? ", the network server" : "") +
                     "; no modem was touched");
        return;
    }
    // From here on the ledger is held for the whole run; Repair's text is shown when it is not
    // empty.
    Ledger ledger(ReportPath(options));
    if (!ledger.Repair().empty()) context.Info(ledger.Repair());
    StatusBoard board(context, options.ports);
    // The board counts joins only when a join wait is set.
    if (plan.verifyJoinSeconds > 0) board.CountJoins();
    const ProvisionShared shared{plan, ledger, board};
    CatchStopSignals(); // a station ends on Ctrl-C, SIGTERM or SIGHUP, each port at its next safe point

    // Each slot is written only by its own thread, so the slots need no lock; they are read only
    // after every thread has been joined.
    std::vector<WorkerEnd> ends(options.ports.size());
    std::vector<std::thread> workers;
    for (size_t port = 0; port < options.ports.size(); ++port)
        workers.emplace_back([&, port] { ends[port] = RunPortWorker(shared, port, options.ports[port]); });
    for (std::thread &worker : workers) worker.join();

    // The summary comes before any error, so a failing run still shows its totals.
    Summarise(context, board, ledger.Tally(plan.identities), options.ids);
    // Checked after the summary, so a replaced report is given as the error's reason even when
    // units also failed.
    if (ledger.Replaced())
        throw CommandFailed("the report " + ReportPath(options) +
                            " was moved, deleted, emptied or replaced while the station ran; no identity was handed "
                            "out after that, and the units under way were recorded in the file it had open");
    // Ctrl-C is how a station without --once ends; with --once it leaves a port unserved.
    const bool allFinished = std::ranges::all_of(ends, [&plan](WorkerEnd end) {
        // With --once, a port stopped by Ctrl-C makes allFinished false and the run fails; without
        // --once the same port counts as finished.
        return end == WorkerEnd::Finished || (end == WorkerEnd::Stopped && !plan.once);
    });
    // The empty text adds nothing, since the summary has already said what failed.
    if (board.AnyFailed() || !allFinished) throw CommandFailed("");
}

} // namespace

// Registers provision with CLI11; parsing fills a shared ProvisionOptions, and the callback runs
// the command with it.
void AddProvisionCommands(CLI::App &app, CliContext &context)
{
    // Shared so that the callback, which runs after this function has returned, keeps the options
    // CLI11 writes into.
    auto options = std::make_shared<ProvisionOptions>();
    CLI::App *command = app.add_subcommand("provision", kProvisionSummary);
    // --config and --ids must name existing files before anything runs.
    command->add_option("--config", options->site, "site configuration (TOML, as apply takes it)")
        ->required()
        ->check(CLI::ExistingFile)
        ->type_name("SITE.toml");
    command->add_option("--ids", options->ids, "the units' identities")
        ->required()
        ->check(CLI::ExistingFile)
        ->type_name("UNITS.csv");
    command->add_option("--firmware", options->firmware, "firmware to flash first (.hex or .xeh)")
        ->check(CLI::ExistingFile)
        ->type_name("FILE");
    command->add_flag("--register", options->registerUnits, "register each unit on the network server");
    // Each --port given is appended; NamesAPort refuses an empty path.
    command->add_option("--port", options->ports, "a port with a modem adapter; give one per adapter (required unless --check)")
        ->check(NamesAPort)
        ->type_name("PATH");
    command->add_option("--report", options->report, "report and ledger of identities (CSV)")->type_name("REPORT.csv");
    command->add_option("--url", options->url, "the network server's base URL, ending in /api")->type_name("URL");
    // Only auto, v3 or v4 is accepted.
    command->add_option("--api", options->api, "the network server's API: auto, v3 or v4 (default: the site file's)")
        ->check(CLI::IsMember({"auto", "v3", "v4"}))
        ->type_name("VERSION");
    command->add_flag("--once", options->once, "one modem per port, then end");
    command->add_option("--on-done", options->onDone,
                        "a shell command run for each unit done, with DEV_EUI, JOIN_EUI, NAME, PORT, ABOUT and "
                        "FIRMWARE in its environment")
        ->type_name("COMMAND");
    command->add_option("--labels", options->labels,
                        "write each unit done's label into DIR: DEVEUI.svg and DEVEUI.zpl (needs [label] profile_id)")
        ->type_name("DIR");
    // The range excludes 0, which stays free to mean that no option was given, so PlanOf then
    // takes the site's value.
    command->add_option("--verify-join", options->verifyJoin,
                        "after registering, restart the modem and wait this long for it to join (default: the "
                        "site file's [station] verify_join; none)")
        ->check(CLI::Range(0.001, 3600.0))
        ->type_name("SECONDS");
    command->add_flag("--retest", options->retest,
                      "run a unit done already again for its join only (v4: its used DevNonces flushed first)");
    command->add_flag("--check", options->check,
                      "check the inputs, the report and (with --register) the server, then end; no port needed");
    command->footer(kFooter);
    // context is captured by reference, so it must outlive the app's parse and the callback it
    // runs.
    command->callback([&context, options] { Provision(context, *options); });
}
