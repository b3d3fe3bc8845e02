// ports: the USB serial ports, what the system knows of them and whether this user may open them;
// then the serial servers' ports the installation's settings name.
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/portdetails.h"
#include "cli/printable.h"
#include "link/portaddress.h"
#include "netserver/serversettings.h"

namespace {

// The usual fix: the user joins the group that owns the port; a new login makes it count.
std::string AccessFix(const PortDetails &port)
{
    const std::string group = port.group.empty() ? "dialout" : port.group;
    return "add yourself to the group " + group + " (sudo usermod -aG " + group + " $USER), then log in again";
}

void Ports(const CliContext &context, const std::string &folder)
{
    const std::vector<PortDetails> ports = FindPorts(folder);
    nlohmann::json json = nlohmann::json::array();
    for (const PortDetails &port : ports) {
        if (context.options.json) {
            json.push_back({{"path", port.path}, {"by_id", port.byId}, {"vendor", port.vendor}, {"model", port.model},
                            {"serial", port.serial}, {"access", port.accessible}});
            if (!port.accessible) json.back()["fix"] = AccessFix(port);
            continue;
        }
        context.Data(Printable(port.path));
        for (const auto &[label, value] : {std::pair{"by-id", port.byId}, {"vendor", port.vendor},
                                           {"model", port.model}, {"serial", port.serial}})
            if (!value.empty()) context.Data("  " + std::string(label) + ": " + Printable(value));
        context.Data(port.accessible ? "  access: yes" : "  access: no; " + AccessFix(port));
    }
    // Named, not probed: a scan of the network would be slow and could disturb other clients.
    const std::vector<std::string> remote = ReadServerSettings().remotePorts;
    for (const std::string &path : remote) {
        const auto address = ParseRemotePort(path);
        const std::string kind = !address ? "not a serial server address" : address->comPortControl ? "RFC 2217" : "raw TCP";
        if (context.options.json) json.push_back({{"path", path}, {"remote", kind}});
        else {
            context.Data(Printable(path));
            context.Data("  serial server: " + kind);
        }
    }
    if (context.options.json) context.Json({{"ports", json}});
    else if (ports.empty() && remote.empty()) context.Info("no USB serial port found in " + folder);
}

} // namespace

void AddPortCommands(CLI::App &app, CliContext &context)
{
    auto folder = std::make_shared<std::string>("/dev");
    CLI::App *ports = app.add_subcommand("ports", "List the USB serial ports and whether you may open them");
    ports->add_option("--folder", *folder, "look for ttyUSB* and ttyACM* here (default /dev)")->type_name("DIR");
    ports->footer("Each port with its /dev/serial/by-id name, USB vendor, model and serial number where the\n"
                  "system knows them, and whether this user may open it. Then the serial servers' ports\n"
                  "named in the settings ([ports] remote=tcp://HOST:PORT, rfc2217://HOST:PORT in\n"
                  "configurator.ini), which are not probed.\n\n"
                  "Examples:\n  lora-modem ports\n  lora-modem --json ports | jq -r '.ports[].by_id'");
    ports->callback([&context, folder] { Ports(context, *folder); });
}
