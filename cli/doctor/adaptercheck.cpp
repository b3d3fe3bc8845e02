#include "cli/doctor/adaptercheck.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>

#include "cli/portdetails.h"

namespace {

// What the driver says of its modes, asked without changing anything.
struct DriverModes {
    bool lowLatencyOffered = false; // the driver has the serial-information query
    std::optional<serial_rs485> rs485; // the driver's RS-485 record, where it keeps one
};

DriverModes AskDriver(const std::string &path)
{
    DriverModes modes;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return modes;
    serial_struct info{};
    modes.lowLatencyOffered = ::ioctl(fd, TIOCGSERIAL, &info) == 0;
    serial_rs485 rs485{};
    if (::ioctl(fd, TIOCGRS485, &rs485) == 0) modes.rs485 = rs485;
    ::close(fd);
    return modes;
}

std::string Maker(const PortDetails &port)
{
    std::string text = port.vendor;
    if (!port.model.empty()) text += (text.empty() ? "" : " ") + port.model;
    return text;
}

DoctorCheck AdapterCheck(const PortDetails &port)
{
    const std::string maker = Maker(port);
    if (port.driver.empty() && maker.empty())
        return {DoctorCheck::Ok, "adapter", "the system names no driver (a pseudo-terminal, or a port it tells nothing of)", ""};
    std::string detail = "driver " + (port.driver.empty() ? std::string("unknown") : port.driver);
    if (!maker.empty()) detail += ", " + maker;
    return {DoctorCheck::Ok, "adapter", detail, ""};
}

DoctorCheck LatencyCheck(const PortDetails &port, const DriverModes &modes)
{
    const std::string timer = "latency timer " + std::to_string(port.latencyTimerMs) + " ms";
    if (!LatencyTooHigh(port)) return {DoctorCheck::Ok, "latency", timer, ""};
    // The program asks for low-latency mode on every open; drivers that have it then hand bytes over at once.
    if (modes.lowLatencyOffered)
        return {DoctorCheck::Ok, "latency", timer + "; low-latency mode, which the program switches on while it uses the port, hands bytes over at once", ""};
    return {DoctorCheck::Warn, "latency",
            timer + ": above " + std::to_string(kLatencyTimerLimitMs) + " ms the adapter holds answers back",
            LatencyLowering(port)};
}

DoctorCheck Rs485Check(const serial_rs485 &rs485)
{
    if (!(rs485.flags & SER_RS485_ENABLED))
        return {DoctorCheck::Ok, "rs485", "RS-485 mode off (right for an adapter that switches direction by itself; a transceiver on this UART needs --rs485 on)", ""};
    const bool high = rs485.flags & SER_RS485_RTS_ON_SEND;
    return {DoctorCheck::Ok, "rs485",
            std::string("RS-485 mode on: RTS ") + (high ? "high" : "low") + " while sending, delays " +
                std::to_string(rs485.delay_rts_before_send) + " ms before and " + std::to_string(rs485.delay_rts_after_send) +
                " ms after",
            ""};
}

} // namespace

void CheckAdapter(const std::string &path, const std::string &sysfs, DoctorFindings &findings)
{
    const PortDetails port = DescribePort(path, "/dev", sysfs);
    const DriverModes modes = AskDriver(path);
    findings.checks.push_back(AdapterCheck(port));
    if (port.latencyTimerMs >= 0) findings.checks.push_back(LatencyCheck(port, modes));
    if (modes.rs485)
        findings.checks.push_back(Rs485Check(*modes.rs485));
    else
        findings.checks.push_back({DoctorCheck::Ok, "rs485", "no RS-485 mode in the driver: the adapter switches direction by itself", ""});
}
