#pragma once

#include <cstddef>
#include <vector>

#include "link/bytes.h"

// The time a bootloader download must take by the protocol alone, from the frames the emulator
// took and sent:
//   identification (0x49): 300 ms. No answer text is expected, so the host looks at once,
//     finds nothing, and takes the version at its second look 300 ms later;
//   start (0x50) and every row: request wire time + turnaround (+ the programming time, for a
//     row) + answer wire time. The host wakes the moment an answer's bytes arrive, so nothing
//     of its own is in the model.
constexpr size_t kFirstRow = 2; // frames before the first row: the identification and the start

double RowDeviceMs(); // turnaround and programming
double DownloadModelMs(const std::vector<bytes> &requests, const std::vector<bytes> &answers);
double DataRowModelMs(); // one 16-byte data record: 22 B out, "Ok.." 4 B back
