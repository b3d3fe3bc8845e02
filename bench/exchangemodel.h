#pragma once

#include <cstddef>
#include <vector>

#include "link/bytes.h"

// The time an Exchange must take by the protocol alone. The host writes the request and then
// looks at the port every 30 ms; the first look that finds nothing new ends the answer. The
// request takes its wire time to reach the device, the device thinks for its turnaround, and
// the answer takes its own wire time, so the last answer byte is in at
//     E = (request bytes + answer bytes) × 10 bits ÷ baud + turnaround
// after the write. Every look up to the first one after E finds bytes, and one more finds the
// silence:
//     looks = ⌈E ÷ 30 ms⌉ + 1,   model = looks × 30 ms.
// The wire time is all inside the waits; it shows only through the count of looks. The answer
// must start before the first look, or the exchange fails with "No device data".
struct ExchangeModel {
    double lastByteMs = 0; // E
    int looks = 0;
    double marginMs = 0;   // from E to the nearest look: how far the count is from changing
    bool answersInTime = false;

    double Ms() const;
};

ExchangeModel ModelExchange(size_t requestBytes, size_t answerBytes);

// Prints the model of each exchange, from the frames the emulator took and sent, and returns
// the sum of their times.
double PrintExchangeModels(const std::vector<bytes> &requests, const std::vector<bytes> &answers);
