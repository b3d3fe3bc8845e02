#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The UART type (serial_struct's type) the driver of the terminal at path reports through its
// serial information; nullopt where it reports none (a pty, a port that does not open).
std::optional<int> ReportedUartType(const std::string &path);
using UartTypeProbe = std::function<std::optional<int>(const std::string &path)>;

// True for an on-board or SPI UART's node name (ttyS*, ttyAMA*, ttySC*, ttymxc*, ttyO*, ttyTHS*
// and a number) whose driver reports a known UART type: a real port is behind it (a PC's spare
// ttyS nodes report PORT_UNKNOWN).
bool ListsAsUart(const std::string &name, std::optional<int> reportedType);

// The UART ports in folder that ListsAsUart, as typeOf finds their types, sorted by name.
std::vector<std::string> ListUartPorts(const std::string &folder = "/dev", const UartTypeProbe &typeOf = ReportedUartType);
