#pragma once

#include <cstddef>
#include <vector>

#include "link/bytes.h"

// The time a bootloader download must take, from the frames the emulator took and sent.
// The wire: for the identification (0x49), the start (0x50) and every row, request wire time +
//   turnaround (+ the programming time, for a row) + answer wire time ("Ok.." for a row). The
//   host wakes the moment an answer's bytes arrive and ends it when its text is whole, so
//   nothing of its own is in the model.
// The protocol's: the same, but the identification costs the 300 ms a host that looks at once,
//   finds nothing and looks again once takes for it.
constexpr size_t kFirstRow = 2; // frames before the first row: the identification and the start

double RowDeviceMs(); // turnaround and programming
struct DownloadModels {
    double wireMs = 0;
    double protocolMs = 0;
};
DownloadModels ModelDownload(const std::vector<bytes> &requests, const std::vector<bytes> &answers);
double DataRowModelMs(); // one 16-byte data record: 22 B out, "Ok.." 4 B back
