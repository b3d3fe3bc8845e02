/*
 * Finds UART ports in a folder by pairing a name test with a type query. A name passes when it is
 * one of the listed prefixes followed only by digits; the type comes from the TIOCGSERIAL ioctl
 * through a probe the caller can replace. Only nodes passing both are listed, sorted.
 */
#include "link/uartports.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

namespace {

constexpr std::array<const char *, 6> kUartPrefixes = {"ttyS", "ttyAMA", "ttySC", "ttymxc", "ttyO", "ttyTHS"};

bool IsNumber(const std::string &text)
{
    // Empty is rejected, so a bare prefix such as "ttyS" does not pass.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsUartName(const std::string &name)
{
    return std::any_of(kUartPrefixes.begin(), kUartPrefixes.end(), [&name](const std::string &prefix) {
        // "ttySC0" fails for "ttyS" (rest "C0") but passes for "ttySC".
        return name.starts_with(prefix) && IsNumber(name.substr(prefix.size()));
    });
}

} // namespace

std::optional<int> ReportedUartType(const std::string &path)
{
    // Non-blocking: an open of a UART must not wait for a carrier that never comes.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    serial_struct info{};
    const bool answered = ::ioctl(fd, TIOCGSERIAL, &info) == 0;
    ::close(fd);
    return answered ? std::optional<int>(info.type) : std::nullopt;
}

bool ListsAsUart(const std::string &name, std::optional<int> reportedType)
{
    return IsUartName(name) && reportedType && *reportedType != PORT_UNKNOWN;
}

std::vector<std::string> ListUartPorts(const std::string &folder, const UartTypeProbe &typeOf)
{
    std::vector<std::string> found;
    std::error_code error;
    // With an error code, an unreadable folder gives no entries instead of throwing.
    for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::string path = folder + "/" + name;
        // The name is tested first so the probe, which opens the device, runs only for matching
        // names.
        if (IsUartName(name) && ListsAsUart(name, typeOf(path))) found.push_back(path);
    }
    // Lexical order: "ttyS10" comes before "ttyS2".
    std::sort(found.begin(), found.end());
    return found;
}
