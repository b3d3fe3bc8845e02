/*
 * Test helpers that wait on a descriptor for bytes and write to it. Each bound is a deadline
 * computed once at entry from limit. WaitForInput checks the queued count, ReadBytes polls and
 * reads in chunks, and WriteBytes makes a single write.
 */
#include "tests/link/lineprobe.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kProbeStep{1};

} // namespace

bool WaitForInput(int fd, int count, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int waiting = 0;
        // An ioctl that fails counts as not ready yet. The check comes before the deadline test,
        // so even a zero limit looks once.
        if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= count) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kProbeStep);
    }
}

bytes ReadBytes(int fd, size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    bytes data;
    while (data.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd line{fd, POLLIN, 0};
        if (::poll(&line, 1, static_cast<int>(left.count())) <= 0) break;
        uint8_t buffer[512];
        // Reads no more than is still missing, so bytes beyond count stay queued for whoever reads
        // next.
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count - data.size()));
        if (got <= 0) break;
        data.insert(data.end(), buffer, buffer + got);
    }
    return data;
}

void WriteBytes(int fd, const bytes &data)
{
    if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        throw std::runtime_error("writing to the pty failed");
}
