/*
 * Finds USB serial device nodes in a folder and joins their paths into one comma-separated text,
 * quoting where needed; SplitPortList undoes that quoting. ListPorts opens each candidate without
 * waiting and without making it the controlling terminal, and keeps a ttyACM node only when its
 * driver answers the serial-information request.
 */
#include "link/serial.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

namespace {

// The operating system's serial-information record; only whether the driver fills it matters.
using TSerialStruct = serial_struct;
constexpr unsigned long kGetSerialInfo = 0x541E; // TIOCGSERIAL

bool DriverAnswersSerialInfo(int fd)
{
    TSerialStruct info{};
    return ::ioctl(fd, kGetSerialInfo, &info) == 0;
}

void ScanPattern(const std::string &folder, const std::string &prefix, std::vector<std::string> &found)
{
    DIR *dir = ::opendir(folder.c_str());
    // A missing or unreadable folder adds nothing.
    if (!dir) return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only the name's start is compared, so ttyUSB0, ttyUSB1 and so on all match, in readdir's
        // order.
        if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(folder + "/" + name);
    }
    ::closedir(dir);
}

std::string QuotedIfNeeded(const std::string &item)
{
    // Only an item with a space, comma or quote is quoted; a"b becomes "a""b".
    if (item.find_first_of(" ,\"") == std::string::npos) return item;
    std::string quoted = "\"";
    for (char c : item) {
        if (c == '"') quoted += '"'; // a quote inside doubles, as comma-separated text does
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::vector<std::string> PortCandidates(const std::string &folder)
{
    std::vector<std::string> found;
    ScanPattern(folder, "ttyUSB", found);
    ScanPattern(folder, "ttyACM", found);
    return found;
}

std::string ListPorts(const std::string &folder)
{
    std::vector<std::string> found;
    for (const std::string &path : PortCandidates(folder)) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK, 0666);
        // A node that cannot be opened (busy, no permission) is left out.
        if (fd <= 0) continue;
        // The comparison starts just past the folder and its slash, where ScanPattern put the
        // name.
        const bool acm = path.compare(folder.size() + 1, 6, "ttyACM") == 0;
        if (!acm || DriverAnswersSerialInfo(fd)) found.push_back(path);
        ::close(fd);
    }
    std::string list;
    for (const std::string &path : found) {
        if (!list.empty()) list += ',';
        list += QuotedIfNeeded(path);
    }
    return list;
}

std::vector<std::string> SplitPortList(const std::string &text)
{
    std::vector<std::string> items;
    std::string item;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote gives one quote and a single quote ends the quoting.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') item += text[++i];
            else if (c == '"') quoted = false;
            else item += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            items.push_back(std::move(item));
            item.clear();
        } else {
            item += c;
        }
    }
    // Empty text gives no items, but a trailing comma gives an empty last one: "a," splits into
    // "a" and "".
    if (!text.empty()) items.push_back(std::move(item));
    return items;
}
