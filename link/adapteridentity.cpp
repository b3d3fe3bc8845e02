/*
 * Maps serial port names through their symbolic links. NodeBehind canonicalizes a name to the node
 * it reaches now. LinkLeadingTo and KernelNameNow each search a folder for an entry that reaches
 * that same node. StableAdapterName prefers the udev by-id link, and falls back to by-path when
 * the USB device reports no serial number. Failed file system calls give empty strings, not
 * errors.
 */
#include "link/adapteridentity.h"

#include <libudev.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "link/serial.h"

namespace {

namespace fs = std::filesystem;

using Udev = std::unique_ptr<udev, decltype(&udev_unref)>;
using UdevDevice = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;

// True for a tty on a USB device that reports no serial number.
bool UsbWithoutSerialNumber(const std::string &path)
{
    struct stat status{};
    // Only a character device has a device number that udev can look up; a missing path or any
    // other kind of file answers false.
    if (::stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const Udev context(udev_new(), udev_unref);
    if (!context) return false;
    const UdevDevice tty(udev_device_new_from_devnum(context.get(), 'c', status.st_rdev), udev_device_unref);
    if (!tty) return false;
    udev_device *usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
    if (!usb) return false;
    const char *serial = udev_device_get_sysattr_value(usb, "serial");
    return !serial || !*serial;
}

} // namespace

std::string NodeBehind(const std::string &name)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(name, error);
    return error ? std::string() : resolved.string();
}

std::string LinkLeadingTo(const std::string &names, const std::string &port)
{
    const std::string target = NodeBehind(port);
    if (target.empty()) return {};
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(names, error))
        if (NodeBehind(entry.path().string()) == target) return entry.path().string();
    return {};
}

std::string StableAdapterName(const std::string &path, const std::string &folder)
{
    const std::string byId = LinkLeadingTo(folder + "/serial/by-id", path);
    const std::string byPath = LinkLeadingTo(folder + "/serial/by-path", path);
    // by-path is chosen when by-id is missing, or when both exist and the adapter has no serial.
    // For example, two serial-less twins in different sockets get distinct by-path names.
    if (!byPath.empty() && (byId.empty() || UsbWithoutSerialNumber(path))) return byPath;
    if (!byId.empty()) return byId;
    return path;
}

std::string KernelNameNow(const std::string &name, const std::string &folder)
{
    const std::string node = NodeBehind(name);
    if (node.empty()) return {};
    for (const std::string &candidate : PortCandidates(folder))
        if (NodeBehind(candidate) == node) return candidate;
    // A node that no folder entry leads to is returned as its canonical path.
    return node;
}
