#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/uartports.h"

// What the system knows of one serial port; empty texts where it knows nothing.
struct PortDetails {
    std::string path;
    std::string byId;        // the stable name under <folder>/serial/by-id
    std::string byPath;      // the name under <folder>/serial/by-path (the socket it is plugged into)
    std::string driver;      // the kernel driver behind the tty (ftdi_sio, cp210x, serial8250 ...)
    std::string vendor;      // USB manufacturer text, else the vendor id
    std::string model;       // USB product text, else the product id
    std::string serial;      // USB serial number
    bool accessible = false; // this user may open it for reading and writing
    bool busy = false;       // another program holds it
    std::string group;       // the group that owns the device node
    int latencyTimerMs = -1; // the USB-serial adapter's latency timer, -1 where the system shows none
    std::string latencyTimerFile; // where the system shows it
    bool fromEnvironment = false; // named by $LORA_MODEM_PORT, not found in the folder
    std::string rs485;            // the driver's RS-485 mode (Rs485StateText); empty where it has none
};

// What opening the node at path meets: Denied (this user may not), Busy (another program has
// the terminal for itself), Locked (it opens, but another program holds its lock), Gone (any
// other refusal, its errno in openError), NotTerminal; and its driver's RS-485 mode where it has
// one (Rs485StateText). Found without setting the node up or writing to it.
enum class PortReach { Free, Denied, Busy, Locked, Gone, NotTerminal };
struct PortLook {
    PortReach reach = PortReach::Gone;
    int openError = 0;
    std::string rs485;
};
PortLook LookAtPort(const std::string &path);

// The group that owns the node at path; empty when it cannot be looked at.
std::string OwnerGroup(const std::string &path);

// What a user who may not open a port owned by group does about it; a new login makes it count.
std::string AccessFix(const std::string &group);

// An answer must begin within 30 ms; a latency timer above this eats too much of that.
constexpr int kLatencyTimerLimitMs = 4;
bool LatencyTooHigh(const PortDetails &port);
// The command that lowers the adapter's latency timer to 1 ms, and the same with the reason.
std::string LatencyLowering(const PortDetails &port);
std::string LatencyFix(const PortDetails &port);

// What the system knows of the port at path (stable names looked for under folder).
PortDetails DescribePort(const std::string &path, const std::string &folder = "/dev", const std::string &sysfs = "/sys");

// The ports ListPorts finds in folder (so links such as ttyUSB-emu count), and those it cannot
// open because this user may not or another program holds them, then the on-board UARTs that
// ListUartPorts finds with typeOf; with what libudev knows of each and the latency timers that
// sysfs (the system's device folder) shows.
std::vector<PortDetails> FindPorts(const std::string &folder, const std::string &sysfs = "/sys",
                                   const UartTypeProbe &typeOf = ReportedUartType);

// The port $LORA_MODEM_PORT names (the demo's modem lives in a folder of the user's own) when it
// exists and is not among listed already, as the window lists it.
std::optional<PortDetails> EnvironmentPort(const std::vector<PortDetails> &listed, const std::string &folder,
                                           const std::string &sysfs = "/sys");
