/*
 * Checks that path names a character device this user can open and that no other program holds. It
 * stops at the first problem, adding one failed check with a fix. stat first catches a missing
 * path and a path that is no device. LookAtPort then tries the port, and its reach chooses the
 * failure. A busy or locked port is explained by naming the programs that hold it.
 */
#include "cli/doctor/nodecheck.h"

#include <sys/stat.h>

#include <cstring>

#include "cli/doctor/portholders.h"
#include "cli/portdetails.h"

namespace {

const char *const kListPorts = "lora-modem ports lists the serial ports found";

bool HeldElsewhere(const std::string &path, DoctorFindings &findings)
{
    const std::vector<PortHolder> holders = PortHolders(path);
    // When PortHolders finds no holder, the message names none and points to fuser.
    if (holders.empty())
        return AddFailure(findings, "holder", path + " is in use by another program",
                      "close the program that uses it (sudo fuser -v " + path + " names it)");
    // With one holder the fix names it and its pid; with several it stays general.
    const std::string fix = holders.size() == 1 ? "close " + holders[0].name + " (or: kill " + std::to_string(holders[0].pid) + ")"
                                                : "close those programs";
    return AddFailure(findings, "holder", path + " is in use by " + HoldersText(holders), fix);
}

} // namespace

bool CheckNode(const std::string &path, DoctorFindings &findings)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0)
        return AddFailure(findings, "node", path + " does not exist", std::string("plug the adapter in; ") + kListPorts);
    // Anything other than a character device, such as a regular file or a directory, is refused
    // here before any open is tried.
    if (!S_ISCHR(status.st_mode)) return AddFailure(findings, "node", path + " is not a serial port", kListPorts);
    const PortLook look = LookAtPort(path);
    switch (look.reach) {
    case PortReach::Denied: {
        const std::string group = OwnerGroup(path);
        return AddFailure(findings, "access", "this user may not open " + path + (group.empty() ? "" : " (group " + group + ")"),
                      AccessFix(group));
    }
    case PortReach::Busy:
    // A busy port and a locked port are both reported as held by another program.
    case PortReach::Locked: return HeldElsewhere(path, findings);
    case PortReach::Gone:
        return AddFailure(findings, "node", path + " does not open: " + std::strerror(look.openError),
                      std::string("plug the adapter in again; ") + kListPorts);
    case PortReach::NotTerminal: return AddFailure(findings, "node", path + " is not a serial port", kListPorts);
    case PortReach::Free: break;
    }
    // Only a Free port reaches this point.
    findings.checks.push_back({DoctorCheck::Ok, "node", path + " is a serial port this user may open, and free", ""});
    return true;
}
