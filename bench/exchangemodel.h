#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/spread.h"
#include "bench/table.h"
#include "link/bytes.h"

// Two models of an exchange's time.
//
// The wire: the request's and the answer's bytes at 10 bits each, and the device's turnaround,
//     E = (request bytes + answer bytes) × 10 bits ÷ baud + turnaround.
// The program ends an answer as soon as it is one whole frame (and nothing follows within a
// guard of a few ms), so this is what it can come close to.
//
// The protocol's own model: the time an Exchange must take by the protocol alone. The host writes the request and then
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

    double Ms() const; // the protocol's
    double WireMs() const { return lastByteMs; }
};

ExchangeModel ModelExchange(size_t requestBytes, size_t answerBytes);

struct ExchangeModels {
    double protocolMs = 0;
    double wireMs = 0;
};

// Prints the models of each exchange, from the frames the emulator took and sent, and returns
// the sums of their times.
ExchangeModels PrintExchangeModels(const std::vector<bytes> &requests, const std::vector<bytes> &answers);

// A read's row of the table: its time against both models. A goal of 0 judges nothing by that
// model.
FigureRow ExchangeFigureRow(const std::string &figure, const Spread &measured, const ExchangeModels &models,
                            double wireGoalRatio, double protocolGoalRatio);
