/*
 * Formats the real-time clock as UTC text: whole seconds come from strftime, then microseconds are
 * appended, truncated from the nanoseconds rather than rounded.
 */
#include "emulator/netserver/utcnow.h"

#include <cstdio>
#include <ctime>

namespace emu {

std::string NowUtc()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char text[40];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(text + length, sizeof text - length, ".%06ldZ", now.tv_nsec / 1000);
    return text;
}

} // namespace emu
