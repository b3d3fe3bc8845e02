#include "tests/faults/linenoise.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoomPollMs = 10;                       // how often a full line is looked at again
constexpr Clock::duration kStopPoll = std::chrono::milliseconds(5); // a long pause still notices a stop this soon

} // namespace

LineNoise::LineNoise(int masterFd, NoisePattern noisePattern, uint32_t noiseSeed, bool keep)
    : master(masterFd), pattern(noisePattern), seed(noiseSeed), keepCopy(keep)
{
}

LineNoise::~LineNoise()
{
    Stop();
}

void LineNoise::Start()
{
    if (thread.joinable()) return;
    savedFlags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, savedFlags | O_NONBLOCK);
    stopping = false;
    thread = std::thread(&LineNoise::Run, this, seed);
}

void LineNoise::Stop()
{
    if (!thread.joinable()) return;
    stopping = true;
    thread.join();
    ::fcntl(master, F_SETFL, savedFlags);
}

std::vector<uint8_t> LineNoise::Sent() const
{
    return thread.joinable() ? std::vector<uint8_t>{} : copy;
}

void LineNoise::Run(uint32_t runSeed)
{
    std::mt19937 random(runSeed);
    std::uniform_int_distribution<size_t> burstSize(pattern.minBurst, pattern.maxBurst);
    std::uniform_int_distribution<int> gapMs(pattern.minGapMs, pattern.maxGapMs);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> burst;
    while (!stopping) {
        burst.resize(burstSize(random));
        for (uint8_t &b : burst) b = static_cast<uint8_t>(byte(random));
        if (!Write(burst.data(), burst.size())) return;
        const Clock::time_point resume = Clock::now() + std::chrono::milliseconds(gapMs(random));
        while (!stopping && Clock::now() < resume) std::this_thread::sleep_for(std::min(resume - Clock::now(), kStopPoll));
    }
}

bool LineNoise::Write(const uint8_t *data, size_t size)
{
    while (size > 0) {
        if (stopping) return false;
        const ssize_t written = ::write(master, data, size);
        if (written > 0) {
            if (keepCopy) copy.insert(copy.end(), data, data + written);
            data += written;
            size -= static_cast<size_t>(written);
            sent += static_cast<size_t>(written);
        } else if (written < 0 && errno == EAGAIN) {
            pollfd room{master, POLLOUT, 0};
            ::poll(&room, 1, kRoomPollMs);
        } else if (!(written < 0 && errno == EINTR)) {
            return false; // the line is gone
        }
    }
    return true;
}
