#include "tests/link/rs485_driver.h"

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>

namespace {

// The longest delay the kernel's serial core lets a driver keep.
constexpr __u32 kMaxDelayMs = 100;

std::mutex driverMutex;
bool serving = false;
dev_t servedDevice = 0;
serial_rs485 served{};
int servedRefusal = 0;
int sets = 0;

bool IsServed(int fd)
{
    struct stat status{};
    // Matches by device number, so any descriptor opened on the same terminal is served; a failed
    // fstat or a non-character file never is.
    return serving && ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == servedDevice;
}

// What the serial core makes of a record it is given.
serial_rs485 Sanitized(serial_rs485 record)
{
    const __u32 levels = SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND;
    // Only with RS-485 enabled does this apply: both RTS levels, or neither, become RTS on send
    // alone. Delays are cut separately, so 250 ms reads back as 100.
    if ((record.flags & SER_RS485_ENABLED) && ((record.flags & levels) == 0 || (record.flags & levels) == levels)) {
        record.flags &= ~levels;
        record.flags |= SER_RS485_RTS_ON_SEND;
    }
    if (record.delay_rts_before_send > kMaxDelayMs) record.delay_rts_before_send = kMaxDelayMs;
    if (record.delay_rts_after_send > kMaxDelayMs) record.delay_rts_after_send = kMaxDelayMs;
    return record;
}

} // namespace

void ServeRs485(const std::string &path, const serial_rs485 &record, int refusal)
{
    struct stat status{};
    ::stat(path.c_str(), &status);
    const std::lock_guard lock(driverMutex);
    serving = true;
    servedDevice = status.st_rdev;
    served = record;
    servedRefusal = refusal;
    sets = 0;
}

void StopServingRs485()
{
    const std::lock_guard lock(driverMutex);
    serving = false;
}

serial_rs485 ServedRs485()
{
    const std::lock_guard lock(driverMutex);
    return served;
}

int Rs485Sets()
{
    const std::lock_guard lock(driverMutex);
    return sets;
}

bool AnswerRs485Request(int fd, unsigned long request, void *argument, int &result)
{
    if (request != TIOCGRS485 && request != TIOCSRS485) return false;
    const std::lock_guard lock(driverMutex);
    if (!IsServed(fd)) return false;
    auto *record = static_cast<serial_rs485 *>(argument);
    result = 0;
    if (request == TIOCGRS485) {
        *record = served;
        return true;
    }
    // A refused set still counts, and it leaves the held record as it was.
    ++sets;
    if (servedRefusal != 0) {
        errno = servedRefusal;
        result = -1;
        return true;
    }
    served = Sanitized(*record);
    return true;
}
