#pragma once

#include <cstddef>

constexpr size_t kMiB = 1024 * 1024;
// Generous: far above what a bounded operation of the window needs, far below what an
// unbounded one reaches.
constexpr size_t kMemoryGrowthBound = 100 * kMiB;

// This process's memory as the kernel counts it, in bytes.
size_t ResidentBytes();     // now (VmRSS)
size_t PeakResidentBytes(); // the most since the last reset (VmHWM)
void ResetPeakResident();   // the peak starts again from the size now
size_t PeakGrowth(size_t before); // how far the peak rose above before, 0 if it did not
