/*
 * Describes the adapter behind a local serial port as doctor checks. DescribePort gathers the
 * driver, maker, latency timer and RS-485 mode, and three checks turn them into report lines. Only
 * the latency check can warn, when the timer is too high and the driver offers no low-latency
 * mode. No check here is a failure.
 */
#include "cli/doctor/adaptercheck.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/portdetails.h"
#include "link/rs485mode.h"

namespace {

// Whether the driver has low-latency mode (the serial-information query), asked without
// changing anything.
bool LowLatencyOffered(const std::string &path)
{
    // The port is opened non-blocking and without becoming the controlling terminal, so a silent
    // line does not hang the open. Any open failure counts as the mode not being offered.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct info{};
    // Only whether the query succeeds matters; the returned structure is not read.
    const bool offered = ::ioctl(fd, TIOCGSERIAL, &info) == 0;
    ::close(fd);
    return offered;
}

std::string Maker(const PortDetails &port)
{
    std::string text = port.vendor;
    // Vendor and model are joined with a space only when both are known: "A" and "B" give "A B",
    // and a model alone has no leading space.
    if (!port.model.empty()) text += (text.empty() ? "" : " ") + port.model;
    return text;
}

DoctorCheck AdapterCheck(const PortDetails &port)
{
    const std::string maker = Maker(port);
    // A port with neither driver nor maker is still Ok; there is simply nothing to report.
    if (port.driver.empty() && maker.empty())
        return {DoctorCheck::Ok, "adapter", "the system names no driver (a pseudo-terminal, or a port it tells nothing of)", ""};
    std::string detail = "driver " + (port.driver.empty() ? std::string("unknown") : port.driver);
    if (!maker.empty()) detail += ", " + maker;
    return {DoctorCheck::Ok, "adapter", detail, ""};
}

DoctorCheck LatencyCheck(const PortDetails &port)
{
    const std::string timer = "latency timer " + std::to_string(port.latencyTimerMs) + " ms";
    // A timer within the limit passes with its value in milliseconds.
    if (!LatencyTooHigh(port)) return {DoctorCheck::Ok, "latency", timer, ""};
    // The program asks for low-latency mode on every open; drivers that have it then hand bytes over at once.
    if (LowLatencyOffered(port.path))
        return {DoctorCheck::Ok, "latency", timer + "; low-latency mode, which the program switches on while it uses the port, hands bytes over at once", ""};
    // Here the timer is too high and no low-latency mode can make up for it, so the check warns
    // and LatencyLowering supplies the fix.
    return {DoctorCheck::Warn, "latency",
            timer + ": above " + std::to_string(kLatencyTimerLimitMs) + " ms the adapter holds answers back",
            LatencyLowering(port)};
}

DoctorCheck Rs485Check(const PortDetails &port)
{
    // An empty rs485 means the driver reports no RS-485 mode at all.
    if (port.rs485.empty())
        return {DoctorCheck::Ok, "rs485", std::string("no RS-485 mode in the driver: ") + kSwitchesByItself, ""};
    if (port.rs485 == "off")
        return {DoctorCheck::Ok, "rs485",
                "RS-485 mode off (right for an adapter that switches direction by itself; a transceiver on this UART "
                "needs --rs485 on)",
                ""};
    return {DoctorCheck::Ok, "rs485", "RS-485 mode " + port.rs485, ""};
}

} // namespace

void CheckAdapter(const std::string &path, const std::string &sysfs, DoctorFindings &findings)
{
    const PortDetails port = DescribePort(path, "/dev", sysfs);
    findings.checks.push_back(AdapterCheck(port));
    // A negative latencyTimerMs means the timer is unknown, so no latency line is added.
    if (port.latencyTimerMs >= 0) findings.checks.push_back(LatencyCheck(port));
    findings.checks.push_back(Rs485Check(port));
}
