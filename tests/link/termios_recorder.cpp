/*
 * Replaces tcsetattr to remember the latest attributes asked for on each descriptor number.
 */
#include "tests/link/termios_recorder.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace {

std::mutex recordMutex;
std::map<int, termios> requested;

} // namespace

extern "C" int tcsetattr(int fd, int action, const termios *attributes)
{
    using Real = int (*)(int, int, const termios *);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "tcsetattr"));
    {
        const std::lock_guard<std::mutex> lock(recordMutex);
        // Recorded before the real call, so a request the terminal refuses is kept too. A reused
        // descriptor number shows the earlier one's record until it sets its own.
        requested[fd] = *attributes;
    }
    return real(fd, action, attributes);
}

bool RequestedAttributes(int fd, termios &attributes)
{
    const std::lock_guard<std::mutex> lock(recordMutex);
    const auto found = requested.find(fd);
    if (found == requested.end()) return false;
    attributes = found->second;
    return true;
}
