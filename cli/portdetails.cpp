#include "cli/portdetails.h"

#include <grp.h>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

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

std::string ByIdName(const std::string &folder, const std::string &port)
{
    const std::string target = Canonical(port);
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder + "/serial/by-id", error))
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

} // namespace

std::vector<PortDetails> FindPorts(const std::string &folder, const std::string &sysfs)
{
    const Udev context(udev_new(), udev_unref);
    std::vector<PortDetails> ports;
    for (const std::string &path : SplitPortList(ListPorts(folder))) {
        if (path.empty()) continue;
        PortDetails port;
        port.path = path;
        port.byId = ByIdName(folder, path);
        port.accessible = ::access(path.c_str(), R_OK | W_OK) == 0;
        TakeLatencyTimer(sysfs, port);
        struct stat status{};
        if (::stat(path.c_str(), &status) == 0) {
            port.group = GroupName(status.st_gid);
            if (context && S_ISCHR(status.st_mode)) TakeUsbDetails(context.get(), status.st_rdev, port);
        }
        ports.push_back(std::move(port));
    }
    return ports;
}
