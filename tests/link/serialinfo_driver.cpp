#include "tests/link/serialinfo_driver.h"

#include <dlfcn.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>

#include "tests/link/rs485_driver.h"

namespace {

std::mutex driverMutex;
bool serving = false;
dev_t servedDevice = 0;
int servedFlags = 0;
int servedRefusal = 0;
int sets = 0;

bool IsServed(int fd)
{
    struct stat status{};
    return serving && ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == servedDevice;
}

} // namespace

void ServeSerialInfo(const std::string &path, int flags, int refusal)
{
    struct stat status{};
    ::stat(path.c_str(), &status);
    const std::lock_guard lock(driverMutex);
    serving = true;
    servedDevice = status.st_rdev;
    servedFlags = flags;
    servedRefusal = refusal;
    sets = 0;
}

void StopServingSerialInfo()
{
    const std::lock_guard lock(driverMutex);
    serving = false;
}

int ServedSerialFlags()
{
    const std::lock_guard lock(driverMutex);
    return servedFlags;
}

int SerialInfoSets()
{
    const std::lock_guard lock(driverMutex);
    return sets;
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    // Each request answered here takes a pointer, and this same single argument is passed on to
    // the real ioctl.
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    if (int result = 0; AnswerRs485Request(fd, request, argument, result)) return result;
    if (request == TIOCGSERIAL || request == TIOCSSERIAL) {
        const std::lock_guard lock(driverMutex);
        if (IsServed(fd)) {
            auto *info = static_cast<serial_struct *>(argument);
            if (request == TIOCGSERIAL) {
                *info = serial_struct{};
                info->type = PORT_16550A;
                info->flags = servedFlags;
                return 0;
            }
            ++sets;
            if (servedRefusal != 0) {
                errno = servedRefusal;
                return -1;
            }
            // Only flags is kept from a set; the rest of the record is ignored.
            servedFlags = info->flags;
            return 0;
        }
    }
    using Real = int (*)(int, unsigned long, ...);
    // Looked up once, the first time a call falls through.
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, argument);
}
