#pragma once

#include <string>
#include <vector>

// A process with the port open.
struct PortHolder {
    int pid = 0;
    std::string name; // its command name, as the system shows it
};

// The processes (this one aside) that hold a descriptor of the device the node at path leads to,
// found as fuser finds them: through every /proc/PID/fd entry. Only processes this user may look
// into are seen, so the list may be empty although the port is held.
std::vector<PortHolder> PortHolders(const std::string &path, const std::string &proc = "/proc");

// "minicom (pid 812)", "minicom (pid 812) and screen (pid 907)".
std::string HoldersText(const std::vector<PortHolder> &holders);
