/*
 * Reports what is known of serial ports. LookAtPort opens a node briefly, without setting it up,
 * to tell whether it opens, is locked by another program or is a terminal. Described adds the
 * by-id and by-path names, access, the owner group, the sysfs latency timer and, through libudev,
 * the driver and USB identity. DescribePort does this for one path, FindPorts for the candidates
 * in a folder plus the on-board UARTs, and EnvironmentPort for the path $LORA_MODEM_PORT names.
 * The latency helpers turn a timer above kLatencyTimerLimitMs into a ready command.
 */
#include "cli/portdetails.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "link/adapteridentity.h"
#include "link/rs485mode.h"
#include "link/serial.h"

namespace {

namespace fs = std::filesystem;

using Udev = std::unique_ptr<udev, decltype(&udev_unref)>;
using UdevDevice = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;

// A missing attribute gives an empty text, so callers test for empty rather than null.
std::string Attribute(udev_device *device, const char *name)
{
    const char *value = udev_device_get_sysattr_value(device, name);
    return value ? value : "";
}

// The driver of the tty's device, and the USB device above it: its texts, or its ids where it
// has no texts.
void TakeDeviceDetails(udev *context, dev_t number, PortDetails &port)
{
    // 'c' looks the device number up as a character device; when nothing matches, port is left as
    // it was.
    const UdevDevice tty(udev_device_new_from_devnum(context, 'c', number), udev_device_unref);
    if (!tty) return;
    // The tty's parent carries the driver name, for example ftdi_sio.
    if (udev_device *device = udev_device_get_parent(tty.get()))
        if (const char *driver = udev_device_get_driver(device)) port.driver = driver;
    udev_device *usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
    if (!usb) return; // owned by tty
    port.vendor = Attribute(usb, "manufacturer");
    if (port.vendor.empty()) port.vendor = Attribute(usb, "idVendor");
    port.model = Attribute(usb, "product");
    if (port.model.empty()) port.model = Attribute(usb, "idProduct");
    port.serial = Attribute(usb, "serial");
}

std::string GroupName(gid_t id)
{
    const group *entry = ::getgrgid(id);
    // A group with no entry in the group database is shown as its number, for example "20".
    return entry ? entry->gr_name : std::to_string(id);
}

// USB-serial drivers with a latency timer (FTDI's) show it beside the port under its kernel name.
void TakeLatencyTimer(const std::string &sysfs, PortDetails &port)
{
    // For example, /dev/ttyUSB0 gives <sysfs>/bus/usb-serial/devices/ttyUSB0/latency_timer; a
    // missing file or an unreadable value leaves -1 and no file name.
    const std::string file = sysfs + "/bus/usb-serial/devices/" + fs::path(port.path).filename().string() + "/latency_timer";
    std::ifstream in(file);
    int milliseconds = -1;
    if (in >> milliseconds && milliseconds >= 0) {
        port.latencyTimerMs = milliseconds;
        port.latencyTimerFile = file;
    }
}

} // namespace

PortLook LookAtPort(const std::string &path)
{
    PortLook look;
    // O_NONBLOCK keeps open from waiting on the modem lines, and O_NOCTTY keeps the node from
    // becoming this process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        look.openError = errno;
        // EACCES or EPERM means Denied, EBUSY (a terminal held exclusively elsewhere) means Busy,
        // and any other errno means Gone; in these cases no RS-485 mode is read.
        if (errno == EACCES || errno == EPERM) look.reach = PortReach::Denied;
        else look.reach = errno == EBUSY ? PortReach::Busy : PortReach::Gone;
        return look;
    }
    const bool terminal = ::isatty(fd) == 1;
    // Another program's lock (this program takes one on every port it opens).
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (const std::optional<serial_rs485> record = SerialRs485(fd)) look.rs485 = Rs485StateText(*record);
    ::close(fd);
    // Closing drops any lock flock took here. Not being a terminal outranks a lock, so a locked
    // node that is not a terminal is NotTerminal.
    look.reach = !terminal ? PortReach::NotTerminal : locked ? PortReach::Locked : PortReach::Free;
    return look;
}

std::string OwnerGroup(const std::string &path)
{
    struct stat status{};
    // A node that cannot be stat'ed gives an empty text.
    return ::stat(path.c_str(), &status) == 0 ? GroupName(status.st_gid) : std::string();
}

std::string AccessFix(const std::string &group)
{
    // An empty group falls back to dialout.
    return "add yourself to the " + (group.empty() ? std::string("dialout") : group) + " group, then log in again";
}

namespace {

PortDetails Described(udev *context, const std::string &folder, const std::string &sysfs, const std::string &path,
                      const PortLook &look)
{
    PortDetails port;
    port.path = path;
    port.rs485 = look.rs485;
    port.byId = LinkLeadingTo(folder + "/serial/by-id", path);
    port.byPath = LinkLeadingTo(folder + "/serial/by-path", path);
    // Both checks must pass: a node whose open was refused as Denied, or one that access() will
    // not let this user read and write, is not accessible.
    port.accessible = look.reach != PortReach::Denied && ::access(path.c_str(), R_OK | W_OK) == 0;
    // Busy and Locked both count as held by another program.
    port.busy = look.reach == PortReach::Busy || look.reach == PortReach::Locked;
    TakeLatencyTimer(sysfs, port);
    struct stat status{};
    if (::stat(path.c_str(), &status) == 0) {
        port.group = GroupName(status.st_gid);
        // Device details need a udev context and a character device; without them, the driver and
        // USB texts stay empty.
        if (context && S_ISCHR(status.st_mode)) TakeDeviceDetails(context, status.st_rdev, port);
    }
    return port;
}

} // namespace

PortDetails DescribePort(const std::string &path, const std::string &folder, const std::string &sysfs)
{
    // udev_new can give null; Described then skips the libudev part.
    const Udev context(udev_new(), udev_unref);
    return Described(context.get(), folder, sysfs, path, LookAtPort(path));
}

bool LatencyTooHigh(const PortDetails &port)
{
    // The -1 of a port without a timer is never too high; 16 ms is too high, 4 ms is not.
    return port.latencyTimerMs > kLatencyTimerLimitMs;
}

std::string LatencyLowering(const PortDetails &port)
{
    return "echo 1 | sudo tee " + port.latencyTimerFile;
}

std::string LatencyFix(const PortDetails &port)
{
    return "above " + std::to_string(kLatencyTimerLimitMs) + " ms the adapter holds answers back; lower it: " +
           LatencyLowering(port);
}

std::vector<PortDetails> FindPorts(const std::string &folder, const std::string &sysfs, const UartTypeProbe &typeOf)
{
    const Udev context(udev_new(), udev_unref);
    std::vector<PortDetails> ports;
    const std::vector<std::string> listed = SplitPortList(ListPorts(folder));
    for (const std::string &path : PortCandidates(folder)) {
        // The ports the window lists, and those it cannot open because of this user or another
        // program: they are the ones that need explaining.
        const PortLook look = LookAtPort(path);
        // A path is kept when it is listed, or when it is unlisted but refused as Denied or Busy;
        // an unlisted node that is Locked, Gone, Free or not a terminal is skipped.
        if (std::find(listed.begin(), listed.end(), path) == listed.end() && look.reach != PortReach::Denied &&
            look.reach != PortReach::Busy)
            continue;
        ports.push_back(Described(context.get(), folder, sysfs, path, look));
    }
    // The on-board UARTs are appended afterwards, each looked at anew.
    for (const std::string &path : ListUartPorts(folder, typeOf))
        ports.push_back(Described(context.get(), folder, sysfs, path, LookAtPort(path)));
    return ports;
}

std::optional<PortDetails> EnvironmentPort(const std::vector<PortDetails> &listed, const std::string &folder,
                                           const std::string &sysfs)
{
    const char *named = std::getenv("LORA_MODEM_PORT");
    // An unset or empty variable, or a path that listed already holds, gives nothing.
    if (!named || !*named || std::ranges::count(listed, std::string(named), &PortDetails::path) > 0) return std::nullopt;
    std::error_code error;
    // With the error_code form, a failing check counts as absent instead of throwing.
    if (!fs::exists(named, error)) return std::nullopt;
    PortDetails port = DescribePort(named, folder, sysfs);
    port.fromEnvironment = true;
    return port;
}
