/*
 * Finds the processes that hold open the character device a node leads to by walking a proc-style
 * folder. Each numeric entry is taken as a process, and each entry of its fd folder is followed
 * with stat and compared with the node by device number. The process running this code is skipped
 * by its pid. Folders that vanish or cannot be read during the walk just yield no entries, so such
 * processes drop out without an error. HoldersText joins the holders into one English list for a
 * message.
 */
#include "cli/doctor/portholders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

bool SameDevice(const struct stat &a, const struct stat &b)
{
    // st_rdev names a device only for special files, so both sides must be character devices
    // before their device numbers are compared.
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// The entries of folder; processes come and go while /proc is read, so no error stops the walk.
std::vector<fs::path> Entries(const fs::path &folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        entries.push_back(entry->path());
    return entries;
}

bool HoldsDevice(const fs::path &descriptors, const struct stat &device)
{
    for (const fs::path &descriptor : Entries(descriptors)) {
        struct stat target{};
        // stat, not lstat, follows the fd link to the open file itself. A descriptor closed in the
        // meantime fails stat and is passed over.
        if (::stat(descriptor.c_str(), &target) == 0 && SameDevice(target, device)) return true;
    }
    return false;
}

std::string CommandName(const fs::path &process)
{
    std::ifstream in(process / "comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool IsNumber(const std::string &text)
{
    if (text.empty()) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

std::vector<PortHolder> PortHolders(const std::string &path, const std::string &proc)
{
    std::vector<PortHolder> holders;
    struct stat device{};
    if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return holders;
    const std::string self = std::to_string(::getpid());
    for (const fs::path &process : Entries(proc)) {
        const std::string pid = process.filename().string();
        // Entries that are not all digits are not processes.
        if (!IsNumber(pid) || pid == self || !HoldsDevice(process / "fd", device)) continue;
        holders.push_back({std::stoi(pid), CommandName(process)});
    }
    return holders;
}

std::string HoldersText(const std::vector<PortHolder> &holders)
{
    std::string text;
    for (size_t i = 0; i < holders.size(); ++i) {
        // Each item after the first gets ", " before it, except the last, which gets " and ".
        // Three holders give "a, b and c".
        if (i > 0) text += i + 1 == holders.size() ? " and " : ", ";
        text += holders[i].name + " (pid " + std::to_string(holders[i].pid) + ")";
    }
    return text;
}
