#pragma once

#include <cstdint>
#include <optional>
#include <random>

#include "link/bytes.h"

// A frame put on the line in place of the modem's answer.
struct GarbageAnswer {
    const char *kind; // how it was made, for messages
    bytes frame;
};

// Seeded answers of every shape a noisy line or a confused device may give: silence, random
// bytes, frames that pass the tunnel and fail in the packet, sound data and status answers, and
// sound answers spoilt afterwards. The frames are built here from the byte tables, with the
// emulator's CRC, not with the host's own framing.
class GarbageAnswers {
public:
    GarbageAnswers(uint8_t modbusAddress, uint32_t seed);

    GarbageAnswer Next();
    // A sound data answer with this payload (item and count at random).
    bytes DataAnswer(const bytes &payload);

private:
    bytes RandomBytes(size_t minSize, size_t maxSize);
    size_t Below(size_t limit); // 0 to limit - 1
    bytes Tunnel(uint8_t address, uint8_t function, const bytes &packet) const;
    bytes SoundAnswer();
    bytes Spoilt(bytes frame);

    uint8_t address;
    std::mt19937 random;
};

// What a host must take from frame, the answer to a request sent to modbusAddress: the payload
// of a sound data answer, the one byte 0 of a status answer with status 0; nothing (a failure)
// for anything else.
std::optional<bytes> SoundAnswerResult(const bytes &frame, uint8_t modbusAddress);
