#pragma once

#include <cstddef>

constexpr size_t kMiB = 1024 * 1024;

// This process's memory as the kernel counts it, in bytes.
size_t ResidentBytes();     // now (VmRSS)
size_t PeakResidentBytes(); // the most since the last reset (VmHWM)
void ResetPeakResident();   // the peak starts again from the size now
