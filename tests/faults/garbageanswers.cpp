/*
 * Produces a seeded, repeatable stream of answers, sound and spoilt, to put on the line instead of
 * the modem's, and says what a host must make of a frame. Next picks a shape by weight and builds
 * it from Packet, which wraps bytes in header, command, length and sum, and Tunnel, which adds
 * address, function and CRC; Spoilt damages a sound answer afterwards. All randomness comes from
 * the one mt19937 seeded in the constructor, so the same seed and call order give the same frames.
 * SoundAnswerResult checks a frame layer by layer, in the order those builders add them.
 */
#include "tests/faults/garbageanswers.h"

#include <numeric>

#include "emulator/crc16.h"

namespace {

constexpr uint8_t kFunction = 0x2B;
constexpr uint8_t kHeader = 0xC0;
constexpr uint8_t kReadCommand = 4;
constexpr uint8_t kStatusCommand = 6;
constexpr size_t kStatusPacket = 5;
constexpr size_t kMaxPayload = 249;

uint8_t Sum(const bytes &data, size_t count)
{
    // Bytes are summed as unsigned and cut to the low byte, so the sum is modulo 256; count lets a
    // caller leave out a trailing sum byte.
    return static_cast<uint8_t>(std::accumulate(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count), 0u));
}

// Header, command, length, the given middle bytes, additive sum.
bytes Packet(uint8_t command, const bytes &middle)
{
    // The length counts the whole packet: header, command, length, the middle bytes and the sum,
    // so middle + 4; a one-byte status gives 5.
    bytes packet{kHeader, command, static_cast<uint8_t>(middle.size() + 4)};
    packet.insert(packet.end(), middle.begin(), middle.end());
    packet.push_back(Sum(packet, packet.size()));
    return packet;
}

} // namespace

GarbageAnswers::GarbageAnswers(uint8_t modbusAddress, uint32_t seed) : address(modbusAddress), random(seed) {}

size_t GarbageAnswers::Below(size_t limit)
{
    return std::uniform_int_distribution<size_t>(0, limit - 1)(random);
}

bytes GarbageAnswers::RandomBytes(size_t minSize, size_t maxSize)
{
    // The size is drawn from minSize to maxSize inclusive, so RandomBytes(2, 2) always gives two
    // bytes.
    bytes data(minSize + Below(maxSize - minSize + 1));
    for (uint8_t &b : data) b = static_cast<uint8_t>(Below(256));
    return data;
}

bytes GarbageAnswers::Tunnel(uint8_t to, uint8_t function, const bytes &packet) const
{
    bytes frame{to, function};
    frame.insert(frame.end(), packet.begin(), packet.end());
    const uint16_t crc = emu::Crc16(frame);
    // The CRC covers address, function and packet and is written low byte first.
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

bytes GarbageAnswers::DataAnswer(const bytes &payload)
{
    bytes middle = RandomBytes(2, 2); // item and count: the host does not compare them
    middle.insert(middle.end(), payload.begin(), payload.end());
    return Tunnel(address, kFunction, Packet(kReadCommand, middle));
}

bytes GarbageAnswers::SoundAnswer()
{
    // Half the time a data answer carrying 0 to 249 payload bytes.
    if (Below(2) == 0) return DataAnswer(RandomBytes(0, kMaxPayload));
    // Mostly a status answer; now and then five bytes with another command.
    const uint8_t command = Below(4) == 0 ? static_cast<uint8_t>(Below(256)) : kStatusCommand;
    // Statuses around the table of device errors, 0 included.
    const auto status = static_cast<uint8_t>(static_cast<int8_t>(static_cast<int>(Below(18)) - 15));
    // The status is Below(18) - 15, so -15 to 2 stored as its two's complement byte; only status 0
    // with command 6 reads as a success.
    return Tunnel(address, kFunction, Packet(command, {status}));
}

bytes GarbageAnswers::Spoilt(bytes frame)
{
    switch (Below(5)) {
    case 0: // one to three bytes changed
        // XOR with 1 to 255 always changes the byte it hits, though two draws may pick the same
        // position.
        for (size_t n = 1 + Below(3); n > 0; --n) frame[Below(frame.size())] ^= static_cast<uint8_t>(1 + Below(255));
        break;
    case 1: // cut short
        // The new size is 0 to size - 1, so at least one byte always goes.
        frame.resize(Below(frame.size()));
        break;
    case 2: { // more bytes after it
        const bytes more = RandomBytes(1, 8);
        frame.insert(frame.end(), more.begin(), more.end());
        break;
    }
    case 3: // another slave's
        // Adding 1 to 255 modulo 256 never gives back the answer's own address.
        frame[0] = static_cast<uint8_t>(address + 1 + Below(255));
        break;
    default: // another function, as an exception answer has
        // Likewise this never leaves 0x2B in place.
        frame[1] = static_cast<uint8_t>(kFunction + 1 + Below(255));
        break;
    }
    return frame;
}

GarbageAnswer GarbageAnswers::Next()
{
    // The weights sum to 24: silence 1 in 24, spoilt sound answers 6 in 24, each other shape 2 or
    // 3 in 24.
    switch (std::discrete_distribution<int>({1, 3, 2, 3, 3, 3, 3, 6})(random)) {
    case 0:
        return {"silence", {}};
    case 1:
        return {"random bytes", RandomBytes(1, 600)};
    case 2: {
        bytes frame{address, kFunction};
        const bytes rest = RandomBytes(0, 80);
        frame.insert(frame.end(), rest.begin(), rest.end());
        return {"tunnel head, random rest", frame};
    }
    case 3:
        return {"sound tunnel, random packet", Tunnel(address, kFunction, RandomBytes(0, 255))};
    case 4: {
        bytes packet = Packet(static_cast<uint8_t>(Below(256)), RandomBytes(1, 40));
        // The sum is overwritten at random, so the packet passes its check only by chance.
        packet.back() = static_cast<uint8_t>(Below(256));
        return {"sound tunnel, packet with any sum", Tunnel(address, kFunction, packet)};
    }
    case 5:
        return {"sound data answer", DataAnswer(RandomBytes(0, kMaxPayload))};
    case 6:
        return {"sound status answer", SoundAnswer()};
    default:
        return {"sound answer spoilt", Spoilt(SoundAnswer())};
    }
}

std::optional<bytes> SoundAnswerResult(const bytes &frame, uint8_t modbusAddress)
{
    // Under four bytes there is no room for address, function and CRC, and the slices below would
    // be invalid.
    if (frame.size() < 4 || frame[0] != modbusAddress || frame[1] != kFunction) return std::nullopt;
    const uint16_t crc = emu::Crc16(bytes(frame.begin(), frame.end() - 2));
    // The CRC is read low byte first, as Tunnel writes it.
    if (frame[frame.size() - 2] != (crc & 0xFF) || frame.back() != (crc >> 8)) return std::nullopt;
    const bytes packet(frame.begin() + 2, frame.end() - 2);
    // The packet needs at least header, command, length, status and sum, and its length byte must
    // equal its actual size.
    if (packet.size() < kStatusPacket || packet[0] != kHeader || packet[2] != packet.size()) return std::nullopt;
    if (Sum(packet, packet.size() - 1) != packet.back()) return std::nullopt;
    if (packet.size() == kStatusPacket) {
        // A 5-byte packet is a status answer: only command 6 with status 0 counts, and yields the
        // single byte 0.
        if (packet[1] == kStatusCommand && packet[3] == 0) return bytes{0};
        return std::nullopt;
    }
    // Otherwise the payload follows header, command, length, item and count and stops before the
    // sum: C0 04 08 40 01 00 00 0D gives 00 00.
    return bytes(packet.begin() + 5, packet.end() - 1);
}
