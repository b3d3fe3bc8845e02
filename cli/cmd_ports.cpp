// ports: the USB serial ports and on-board UARTs, what the system knows of them and whether this
// user may open them; then the serial servers' ports the installation's settings name.
#include <filesystem>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/portdetails.h"
#include "cli/printable.h"
#include "link/portaddress.h"
#include "netserver/serversettings.h"

namespace {

// Both paths have defaults, so `ports` with no options looks in /dev and /sys; the struct is held
// by a shared pointer so that CLI11 can fill its fields at parse time and the callback can read
// them afterwards.
struct PortsOptions {
    std::string folder = "/dev";
    std::string sysfs = "/sys";
};

// Local ports come first: those FindPorts finds, then the one from the environment. The ports
// named in the settings follow. In JSON mode every entry goes into one array that is printed once
// at the end; in text mode each port is printed as soon as it is reached.
void Ports(const CliContext &context, const PortsOptions &options)
{
    const std::string &folder = options.folder;
    std::error_code error;
    // The error_code overload turns a missing or unreadable folder into false instead of a
    // filesystem exception, so the user gets a usage error that names the option.
    if (!std::filesystem::is_directory(folder, error)) throw UsageError("--folder " + Printable(folder) + " is not a folder");
    std::vector<PortDetails> ports = FindPorts(folder, options.sysfs);
    // When EnvironmentPort yields a port, it is moved to the end of the list, after every scanned
    // port.
    if (auto named = EnvironmentPort(ports, folder, options.sysfs)) ports.push_back(std::move(*named));
    nlohmann::json json = nlohmann::json::array();
    for (const PortDetails &port : ports) {
        if (context.options.json) {
            // An empty RS-485 mode becomes JSON null, not an empty string, so a consumer can test
            // for null.
            json.push_back({{"path", port.path}, {"by_id", port.byId}, {"by_path", port.byPath}, {"vendor", port.vendor},
                            {"model", port.model}, {"serial", port.serial}, {"access", port.accessible},
                            {"busy", port.busy}, {"rs485", port.rs485.empty() ? nlohmann::json() : nlohmann::json(port.rs485)}});
            // The "fix" key exists only on ports this user cannot open; consumers should test
            // whether the key is present, not what it holds.
            if (!port.accessible) json.back()["fix"] = AccessFix(port.group);
            // A negative latency means the driver reports none: -1 is written as null, while 16 is
            // written as 16.
            json.back()["latency_timer_ms"] = port.latencyTimerMs >= 0 ? nlohmann::json(port.latencyTimerMs) : nullptr;
            if (LatencyTooHigh(port)) json.back()["latency_fix"] = LatencyFix(port);
            if (port.fromEnvironment) json.back()["from"] = "LORA_MODEM_PORT";
            continue;
        }
        context.Data(Printable(port.path));
        if (port.fromEnvironment) context.Data("  from: $LORA_MODEM_PORT");
        // The labels are const char*, so std::string(label) is needed before concatenating; any
        // empty field, RS-485 mode included, prints no line.
        for (const auto &[label, value] : {std::pair{"by-id", port.byId}, {"by-path", port.byPath}, {"vendor", port.vendor},
                                           {"model", port.model}, {"serial", port.serial}, {"rs485", port.rs485}})
            if (!value.empty()) context.Data("  " + std::string(label) + ": " + Printable(value));
        context.Data(port.accessible ? "  access: yes" : "  access: no — " + AccessFix(port.group));
        if (port.busy) context.Data("  in use by another program");
        // A negative latency timer prints no line; a known one prints its value, with the fix
        // appended when LatencyTooHigh holds.
        if (port.latencyTimerMs >= 0)
            context.Data("  latency timer: " + std::to_string(port.latencyTimerMs) + " ms" +
                         (LatencyTooHigh(port) ? "; " + LatencyFix(port) : ""));
    }
    // Named, not probed: a scan of the network would be slow and could disturb other clients.
    const std::vector<std::string> remote = ReadServerSettings().remotePorts;
    for (const std::string &path : remote) {
        const auto address = ParseRemotePort(path);
        // If the settings name something ParseRemotePort rejects, it is still listed, marked "not
        // a serial server address". Otherwise comPortControl chooses between "RFC 2217" and "raw
        // TCP".
        const std::string kind = !address ? "not a serial server address" : address->comPortControl ? "RFC 2217" : "raw TCP";
        // Remote entries carry only "path" and "remote", which is how a JSON consumer tells them
        // apart from local ports.
        if (context.options.json) json.push_back({{"path", path}, {"remote", kind}});
        else {
            context.Data(Printable(path));
            context.Data("  serial server: " + kind);
        }
    }
    // JSON mode prints the object even when its array is empty. Text mode reports "no serial port
    // found" only when there are neither local nor remote ports.
    if (context.options.json) context.Json({{"ports", json}});
    else if (ports.empty() && remote.empty()) context.Info("no serial port found in " + folder);
}

} // namespace

void AddPortCommands(CLI::App &app, CliContext &context)
{
    auto options = std::make_shared<PortsOptions>();
    CLI::App *ports = app.add_subcommand("ports", "List the serial ports and whether you may open them");
    ports->add_option("--folder", options->folder,
                      "look for ttyUSB*, ttyACM* and on-board UARTs here, and for serial/by-id and serial/by-path "
                      "(default /dev)")
        ->type_name("DIR");
    ports->add_option("--sysfs", options->sysfs, "the system's device folder, for latency timers (default /sys)")
        ->type_name("DIR");
    ports->footer("The USB adapters, then the on-board and SPI UARTs with a real port behind them (ttyS*,\n"
                  "ttyAMA*, ttySC*, ttymxc*, ttyO*, ttyTHS*). Each port with its /dev/serial/by-id and by-path\n"
                  "names (--port takes either), USB vendor, model and serial number where the system knows\n"
                  "them, its RS-485 mode where the driver has one, whether this user may open it, and the\n"
                  "adapter's latency timer where the driver has one (above 4 ms it holds answers back; the\n"
                  "line says how to lower it).\n"
                  "The port $LORA_MODEM_PORT names (the demo's modem) is listed too, marked as from there.\n"
                  "Then the serial servers' ports named in the settings ([ports] remote=tcp://HOST:PORT,\n"
                  "rfc2217://HOST:PORT in configurator.ini), which are not probed.\n\n"
                  "Examples:\n  lora-modem ports\n  lora-modem --json ports | jq -r '.ports[].by_id'");
    // The context is captured by reference, so it must outlive the parse that runs this callback.
    ports->callback([&context, options] { Ports(context, *options); });
}
