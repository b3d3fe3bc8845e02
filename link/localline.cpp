#include "link/localline.h"

namespace {

// The MODBUS gap between frames, 3.5 characters at 19200 baud, rounded up.
constexpr int kInterFrameGapMs = 2;

} // namespace

LocalLine::LocalLine(int32_t fd, std::string path)
    : fd(fd), path(std::move(path)), frameGuardMs(kInterFrameGapMs + SerialHoldBackMs(fd, this->path))
{
}

LocalLine::~LocalLine()
{
    SerialClose(fd);
}

int32_t LocalLine::Write(const uint8_t *buffer, int32_t count)
{
    return SerialWrite(fd, buffer, count);
}

int32_t LocalLine::InCount()
{
    return SerialInCount(fd);
}

int32_t LocalLine::Read(uint8_t *buffer, int32_t count)
{
    return SerialRead(fd, buffer, count);
}

bool LocalLine::WaitInput(int timeoutMs)
{
    return SerialWaitInput(fd, timeoutMs);
}

void LocalLine::PurgeInput(bool)
{
    // The driver's buffer is all there is between the line and this program.
    SerialPurgeInput(fd);
}

std::string LocalLine::LostText()
{
    // An unplugged adapter hangs its terminal up.
    if (!SerialHungUp(fd)) return {};
    return "Port \"" + path + "\" lost (device disconnected)";
}
