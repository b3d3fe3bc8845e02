/*
 * Chooses the port to open, from the argument, the environment or the only USB serial port found.
 */
#include "cli/portchoice.h"

#include <cstdlib>
#include <vector>

#include "cli/errors.h"
#include "link/serial.h"

std::string ChoosePort(const std::string &given)
{
    if (!given.empty()) return given;
    // An empty variable counts as unset.
    if (const char *fromEnvironment = std::getenv("LORA_MODEM_PORT"); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    std::vector<std::string> ports;
    for (std::string &port : SplitPortList(ListPorts()))
        if (!port.empty()) ports.push_back(std::move(port));
    if (ports.size() == 1) return ports.front();
    if (ports.empty()) throw UsageError("no USB serial port found; name one with --port or LORA_MODEM_PORT");
    std::string list;
    for (const std::string &port : ports) list += "\n  " + port;
    // Each found port goes on its own indented line after the message.
    throw UsageError("several USB serial ports; choose one with --port:" + list);
}

std::string NamesAPort(const std::string &value)
{
    // Returning an empty text accepts the value, as a CLI11 check function expects.
    return value.empty() ? "an empty path names no port" : "";
}
