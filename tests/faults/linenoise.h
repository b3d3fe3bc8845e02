#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

// How a noisy line sends: bursts of random length and random bytes, with random pauses between
// them. No pause at all (both gaps 0) is a flood: bytes as fast as the line takes them.
struct NoisePattern {
    size_t minBurst = 1;
    size_t maxBurst = 1;
    int minGapMs = 0;
    int maxGapMs = 0;
};

// Seeded random bytes written towards the host from a thread of their own, beside whatever
// else serves the same pty master. While it runs the master does not block on writes, so
// a full line never holds up the thread (nor an emulator answering on the same master).
class LineNoise {
public:
    // keepCopy: remember every byte sent, for Sent().
    LineNoise(int master, NoisePattern pattern, uint32_t seed, bool keepCopy = false);
    ~LineNoise(); // stops
    LineNoise(const LineNoise &) = delete;
    LineNoise &operator=(const LineNoise &) = delete;

    void Start();
    void Stop();
    size_t BytesSent() const { return sent; }
    std::vector<uint8_t> Sent() const; // empty unless kept; call once stopped

private:
    void Run(uint32_t seed);
    bool Write(const uint8_t *data, size_t size); // false once stopping

    const int master;
    const NoisePattern pattern;
    const uint32_t seed;
    const bool keepCopy;
    std::vector<uint8_t> copy;
    int savedFlags = 0;
    std::atomic<bool> stopping{false};
    std::atomic<size_t> sent{0};
    std::thread thread;
};
