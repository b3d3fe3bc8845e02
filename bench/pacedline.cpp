#include "bench/pacedline.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 10; // how soon a stopping line notices

bool WaitReadable(int fd)
{
    pollfd line{fd, POLLIN, 0};
    return ::poll(&line, 1, kPollMs) > 0 && (line.revents & POLLIN);
}

bool WriteAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

PacedLine::PacedLine(int baud) : byteTime_(std::chrono::nanoseconds(10'000'000'000LL / baud))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, deviceEnds_) != 0)
        throw std::runtime_error(std::string("socketpair failed: ") + std::strerror(errno));
    toDevice_ = std::thread(&PacedLine::CarryToDevice, this);
    toHost_ = std::thread(&PacedLine::CarryToHost, this);
}

PacedLine::~PacedLine()
{
    stop_ = true;
    toDevice_.join();
    toHost_.join();
    ::close(deviceEnds_[0]);
    ::close(deviceEnds_[1]);
}

void PacedLine::CarryToDevice()
{
    auto lineFreeAt = Clock::now();
    uint8_t buffer[4096];
    while (!stop_) {
        if (!WaitReadable(host_.master)) continue;
        const ssize_t got = ::read(host_.master, buffer, sizeof buffer);
        if (got <= 0) continue;
        // The bytes go out back to back from when the line is free, each arriving once shifted
        // out. The times follow the line, not the wake-ups, so a late wake-up delays one byte
        // and not the ones after it.
        lineFreeAt = std::max(lineFreeAt, Clock::now());
        for (ssize_t i = 0; i < got; ++i) {
            lineFreeAt += byteTime_;
            std::this_thread::sleep_until(lineFreeAt);
            const auto late = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - lineFreeAt);
            if (late > worstLateness_.load()) worstLateness_.store(late);
            if (!WriteAll(deviceEnds_[0], buffer + i, 1)) break;
        }
    }
}

void PacedLine::CarryToHost()
{
    uint8_t buffer[4096];
    while (!stop_) {
        if (!WaitReadable(deviceEnds_[0])) continue;
        const ssize_t got = ::read(deviceEnds_[0], buffer, sizeof buffer);
        if (got > 0) WriteAll(host_.master, buffer, size_t(got));
    }
}
