#pragma once

#include <memory>
#include <string>
#include <vector>

// Tells that a port which was lost may be back: a tty came or went (libudev's events for the
// tty subsystem), or an entry of a watched path's folder was made, removed or remade (inotify;
// a replugged pty, or a link remade by a script, sends no udev event). It only wakes its
// owner, who then looks for the port itself: one descriptor, readable when something changed.
class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
    // Readable while something has changed since the last Drain; for poll() or a Qt notifier.
    virtual int Descriptor() const = 0;
    // Takes what has come, and watches the folders again (one may have been made meanwhile).
    virtual void Drain() = 0;
};

// Watches the folders of paths (or, while a folder is missing, the nearest one that exists)
// and libudev's tty events. Null when the system gives neither.
std::unique_ptr<DeviceWatch> WatchDevices(const std::vector<std::string> &paths);

// Waits at most timeoutMs for the watch to wake, then drains it; true when it woke.
bool WaitForDeviceChange(DeviceWatch &watch, int timeoutMs);
