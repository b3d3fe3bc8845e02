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

#include "link/rs485mode.h"
#include "link/serial.h"

namespace {

namespace fs = std::filesystem;

using Udev = std::unique_ptr<udev, decltype(&udev_unref)>;
using UdevDevice = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;

std::string Canonical(const fs::path &path)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error ? std::string() : resolved.string();
}

// The port's link in a folder of stable names (<folder>/serial/by-id, by-path).
std::string StableName(const std::string &names, const std::string &port)
{
    const std::string target = Canonical(port);
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(names, error))
        if (!target.empty() && Canonical(entry.path()) == target) return entry.path().string();
    return {};
}

std::string Attribute(udev_device *device, const char *name)
{
    const char *value = udev_device_get_sysattr_value(device, name);
    return value ? value : "";
}

// The USB device above the tty: its texts, or its ids where it has no texts.
void TakeUsbDetails(udev *context, dev_t number, PortDetails &port)
{
    const UdevDevice tty(udev_device_new_from_devnum(context, 'c', number), udev_device_unref);
    if (!tty) return;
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
    return entry ? entry->gr_name : std::to_string(id);
}

// USB-serial drivers with a latency timer (FTDI's) show it beside the port under its kernel name.
void TakeLatencyTimer(const std::string &sysfs, PortDetails &port)
{
    const std::string file = sysfs + "/bus/usb-serial/devices/" + fs::path(port.path).filename().string() + "/latency_timer";
    std::ifstream in(file);
    int milliseconds = -1;
    if (in >> milliseconds && milliseconds >= 0) {
        port.latencyTimerMs = milliseconds;
        port.latencyTimerFile = file;
    }
}

enum class Reach {
    Free,
    Denied,  // open refused: this user may not
    Busy,    // open refused: another program has the terminal for itself
    Locked,  // opens, but another program holds its lock
    Gone,
};

// What opening the node meets, and its driver's RS-485 mode where it has one (Rs485StateText).
struct NodeLook {
    Reach reach = Reach::Gone;
    std::string rs485;
};

// Found without setting the node up or writing to it.
NodeLook LookAt(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) return {Reach::Denied, {}};
        return {errno == EBUSY ? Reach::Busy : Reach::Gone, {}};
    }
    NodeLook look;
    // Another program's lock (this program takes one on every port it opens).
    look.reach = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? Reach::Locked : Reach::Free;
    if (const std::optional<serial_rs485> record = SerialRs485(fd)) look.rs485 = Rs485StateText(*record);
    ::close(fd);
    return look;
}

} // namespace

std::string OwnerGroup(const std::string &path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 ? GroupName(status.st_gid) : std::string();
}

std::string AccessFix(const std::string &group)
{
    return "add yourself to the " + (group.empty() ? std::string("dialout") : group) + " group, then log in again";
}

namespace {

PortDetails Described(udev *context, const std::string &folder, const std::string &sysfs, const std::string &path,
                      const NodeLook &look)
{
    PortDetails port;
    port.path = path;
    port.rs485 = look.rs485;
    port.byId = StableName(folder + "/serial/by-id", path);
    port.byPath = StableName(folder + "/serial/by-path", path);
    port.accessible = look.reach != Reach::Denied && ::access(path.c_str(), R_OK | W_OK) == 0;
    port.busy = look.reach == Reach::Busy || look.reach == Reach::Locked;
    TakeLatencyTimer(sysfs, port);
    struct stat status{};
    if (::stat(path.c_str(), &status) == 0) {
        port.group = GroupName(status.st_gid);
        if (context && S_ISCHR(status.st_mode)) TakeUsbDetails(context, status.st_rdev, port);
    }
    return port;
}

} // namespace

std::vector<PortDetails> FindPorts(const std::string &folder, const std::string &sysfs, const UartTypeProbe &typeOf)
{
    const Udev context(udev_new(), udev_unref);
    std::vector<PortDetails> ports;
    const std::vector<std::string> listed = SplitPortList(ListPorts(folder));
    for (const std::string &path : PortCandidates(folder)) {
        // The ports the window lists, and those it cannot open because of this user or another
        // program: they are the ones that need explaining.
        const NodeLook look = LookAt(path);
        if (std::find(listed.begin(), listed.end(), path) == listed.end() && look.reach != Reach::Denied &&
            look.reach != Reach::Busy)
            continue;
        ports.push_back(Described(context.get(), folder, sysfs, path, look));
    }
    for (const std::string &path : ListUartPorts(folder, typeOf))
        ports.push_back(Described(context.get(), folder, sysfs, path, LookAt(path)));
    return ports;
}

std::optional<PortDetails> EnvironmentPort(const std::vector<PortDetails> &listed, const std::string &folder,
                                           const std::string &sysfs)
{
    const char *named = std::getenv("LORA_MODEM_PORT");
    if (!named || !*named || std::ranges::count(listed, std::string(named), &PortDetails::path) > 0) return std::nullopt;
    std::error_code error;
    if (!fs::exists(named, error)) return std::nullopt;
    const Udev context(udev_new(), udev_unref);
    PortDetails port = Described(context.get(), folder, sysfs, named, LookAt(named));
    port.fromEnvironment = true;
    return port;
}
