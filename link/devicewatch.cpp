/*
 * Implements DeviceWatch with one epoll descriptor that gathers two sources: an inotify descriptor
 * watching the folders of the given paths, and a udev netlink monitor filtered to the tty
 * subsystem. The owner polls that descriptor. When it is readable, Drain empties both sources,
 * because epoll is level-triggered and would keep waking otherwise, and then adds the folder
 * watches again. WatchDevices refuses a watch on which neither source could be registered.
 */
#include "link/devicewatch.h"

#include <libudev.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFolderChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// The folder of path, or its nearest ancestor that exists.
std::string FolderToWatch(const std::string &path)
{
    fs::path folder = fs::path(path).parent_path();
    std::error_code error;
    // Climbs parent folders until one is a directory, stopping at the root. For "/a/b/c" with only
    // "/a" present it watches "/a"; for "x/y/z" with nothing present the parent runs out and "."
    // is watched.
    while (!folder.empty() && !fs::is_directory(folder, error) && folder != folder.root_path())
        folder = folder.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

class SystemDeviceWatch final : public DeviceWatch {
public:
    explicit SystemDeviceWatch(std::vector<std::string> paths)
        : paths_(std::move(paths)), epoll_(::epoll_create1(EPOLL_CLOEXEC)),
          inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), udev_(udev_new())
    {
        if (inotify_ >= 0) {
            AddToEpoll(inotify_);
            WatchFolders();
        }
        if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) == 0 &&
            udev_monitor_enable_receiving(monitor_) == 0)
            AddToEpoll(udev_monitor_get_fd(monitor_));
    }

    ~SystemDeviceWatch() override
    {
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
        if (inotify_ >= 0) ::close(inotify_);
        if (epoll_ >= 0) ::close(epoll_);
    }

    SystemDeviceWatch(const SystemDeviceWatch &) = delete;
    SystemDeviceWatch &operator=(const SystemDeviceWatch &) = delete;

    bool Works() const { return epoll_ >= 0 && watched_ > 0; }
    int Descriptor() const override { return epoll_; }

    void Drain() override
    {
        if (inotify_ >= 0) {
            // Reads repeat until the non-blocking inotify descriptor has nothing left, which
            // clears its readiness in epoll.
            alignas(inotify_event) std::array<char, 4096> events{};
            while (::read(inotify_, events.data(), events.size()) > 0) {}
            WatchFolders();
        }
        if (monitor_)
            while (udev_device *device = udev_monitor_receive_device(monitor_)) udev_device_unref(device);
    }

private:
    void AddToEpoll(int fd)
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        // watched_ counts only sources actually registered, so Works is false when both inotify
        // and the udev monitor failed.
        if (epoll_ >= 0 && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0) ++watched_;
    }

    // Watching a folder again is harmless; a folder made since is watched from now on.
    void WatchFolders()
    {
        // A folder that cannot be watched simply sends no events; its return value is not looked
        // at.
        for (const std::string &path : paths_) ::inotify_add_watch(inotify_, FolderToWatch(path).c_str(), kFolderChanges);
    }

    std::vector<std::string> paths_;
    int epoll_;
    int inotify_;
    udev *udev_;
    udev_monitor *monitor_ = nullptr;
    int watched_ = 0;
};

} // namespace

std::unique_ptr<DeviceWatch> WatchDevices(const std::vector<std::string> &paths)
{
    auto watch = std::make_unique<SystemDeviceWatch>(paths);
    if (!watch->Works()) return nullptr;
    return watch;
}

bool WaitForDeviceChange(DeviceWatch &watch, int timeoutMs)
{
    pollfd look{watch.Descriptor(), POLLIN, 0};
    // A timeout, a poll error or a wake without POLLIN returns false and leaves the watch
    // undrained.
    const bool woke = ::poll(&look, 1, timeoutMs) > 0 && (look.revents & POLLIN);
    if (woke) watch.Drain();
    return woke;
}
