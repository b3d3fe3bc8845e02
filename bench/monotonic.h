#pragma once

#include <time.h>

#include <cstdint>

// CLOCK_MONOTONIC is one clock for every process on the machine, so a time taken in one
// process can be subtracted from a time taken in another.
inline int64_t MonotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

inline double MillisecondsSince(int64_t startNs)
{
    return double(MonotonicNs() - startNs) / 1e6;
}
