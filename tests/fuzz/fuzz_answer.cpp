// A device answer as it comes off the line: the first byte is the MODBUS address expected,
// the rest the received frame. The frame is checked as received and once more with a correct
// CRC appended, so that the packet checks behind the CRC are reached as well.
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/protocol.h"
#include "tests/fuzz/require.h"

namespace {

void CheckFrame(uint8_t address, const bytes &frame)
{
    bytes packet;
    std::string error;
    if (!ModbusUnwrap(address, frame, packet, error)) {
        Require(!error.empty(), "a refused frame names its failure");
        return;
    }
    Require(packet.size() + 4 == frame.size(), "the packet is the frame without address, function and CRC");

    bytes result{0xEE};
    if (!CheckAnswer(packet, result, error)) {
        Require(!error.empty(), "a refused answer names its failure");
        return;
    }
    Require(packet.size() >= kMinAnswerLength, "an accepted answer holds at least a header and a sum");
    const size_t length = packet[2];
    const bool statusAnswer = length == kMinAnswerLength && packet[1] == kStatusCommand && result == bytes{0};
    Require(statusAnswer || result.size() + 6 == length, "the payload is Length - 6 bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    bytes frame(data + 1, data + size);
    CheckFrame(data[0], frame);

    const uint16_t crc = Crc16Modbus(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    CheckFrame(data[0], frame);
    return 0;
}
