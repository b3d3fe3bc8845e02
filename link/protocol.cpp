/*
 * Builds device request packets and carries them inside MODBUS RTU frames, then unpacks and checks
 * the answers. A request goes through BuildPacket and then ModbusWrap; an answer goes through
 * ModbusUnwrap and then CheckAnswer. The inner packet is guarded by a one-byte additive sum over
 * all its earlier bytes, and the outer frame by CRC-16/MODBUS. No function keeps state between
 * calls.
 */
#include "link/protocol.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {

constexpr size_t kModbusOverhead = 4; // address, function, two CRC bytes
constexpr size_t kPacketSumLength = 1;
// Byte 2 of a packet is its total length, header and sum included; byte 3 of a status answer holds
// the signed status.
constexpr size_t kLengthOffset = 2;
constexpr size_t kStatusOffset = 3;

uint8_t AdditiveSum(const uint8_t *data, size_t length)
{
    uint8_t sum = 0;
    // The sum wraps modulo 256: 0xC0 + 0x50 gives 0x10.
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

} // namespace

uint16_t Crc16Modbus(const uint8_t *data, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        // Each byte is XORed into the low end and shifted out least significant bit first; with no
        // bytes the result stays 0xFFFF.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

bool ModbusCrcHolds(const bytes &frame)
{
    if (frame.size() < 2) return false;
    const size_t crcOffset = frame.size() - 2;
    const uint16_t crc = Crc16Modbus(frame.data(), crcOffset);
    // The CRC sits in the frame low byte first.
    return frame[crcOffset] == (crc & 0xFF) && frame[crcOffset + 1] == (crc >> 8);
}

bool BuildPacket(DevComType kind, uint8_t address, uint8_t size, const bytes &data, bytes &packet)
{
    // A read request carries no data even when data is given, so n counts only bytes that are
    // written.
    const size_t n = kind == dcWrite ? data.size() : 0;
    if (n > kMaxPacketData) return false; // Length would not fit in its byte
    bytes built;
    built.reserve(kPacketHeaderLength + n + kPacketSumLength);
    built.push_back(kPacketHeader);
    built.push_back(kind == dcRead ? kReadCommand : kWriteCommand);
    // Length counts the whole packet: a read is 5 + 0 + 1 = 6, and 249 written bytes give 255, the
    // most one byte holds.
    built.push_back(static_cast<uint8_t>(kPacketHeaderLength + n + kPacketSumLength));
    built.push_back(address);
    built.push_back(size);
    built.insert(built.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    // The sum covers every byte before it, header included.
    built.push_back(AdditiveSum(built.data(), built.size()));
    packet = std::move(built);
    return true;
}

bytes ModbusWrap(uint8_t modbusAddress, const bytes &packet)
{
    bytes frame;
    frame.reserve(packet.size() + kModbusOverhead);
    frame.push_back(modbusAddress);
    frame.push_back(kModbusFunction);
    frame.insert(frame.end(), packet.begin(), packet.end());
    const uint16_t crc = Crc16Modbus(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

bool ModbusUnwrap(uint8_t modbusAddress, const bytes &frame, bytes &packet, std::string &error)
{
    // Four bytes is a frame with an empty packet; anything shorter cannot hold address, function
    // and CRC.
    if (frame.size() < kModbusOverhead) {
        error = "Too short data (modbus)";
        return false;
    }
    if (frame[0] != modbusAddress) {
        error = "Wrong received adress (modbus)";
        return false;
    }
    if (frame[1] != kModbusFunction) {
        error = "Wrong received function code (modbus)";
        return false;
    }
    const size_t crcOffset = frame.size() - 2;
    // Address and function are checked before the CRC, so a damaged frame with a wrong address
    // reports the address.
    if (!ModbusCrcHolds(frame)) {
        error = "Wrong CRC16 (modbus)";
        return false;
    }
    packet.assign(frame.begin() + 2, frame.begin() + static_cast<std::ptrdiff_t>(crcOffset));
    return true;
}

bool CheckAnswer(const bytes &packet, bytes &result, std::string &error)
{
    // The length byte must equal the real size, so a packet over 255 bytes can never pass.
    if (packet.size() < kMinAnswerLength || packet[0] != kPacketHeader || packet[kLengthOffset] != packet.size()) {
        error = "Uncorrect device answer";
        return false;
    }
    // The sum covers all bytes but the last, which holds it.
    if (AdditiveSum(packet.data(), packet.size() - 1) != packet.back()) {
        error = "CRC error";
        return false;
    }
    if (packet.size() == kMinAnswerLength) {
        // Five bytes leave no room for a payload, so only a status answer makes sense here.
        if (packet[1] != kStatusCommand) {
            error = "Uncorrect device answer";
            return false;
        }
        // The status is read as signed, so 0xFF is -1.
        const auto status = static_cast<int8_t>(packet[kStatusOffset]);
        if (status != 0) {
            error = DeviceErrorText(status);
            return false;
        }
        // A status answer of 0 gives the single byte 0 as its result.
        result = bytes{0};
        return true;
    }
    // A data answer's payload is everything after the five-byte header, without the sum; its
    // command byte is not checked.
    result.assign(packet.begin() + static_cast<std::ptrdiff_t>(kPacketHeaderLength), packet.end() - 1);
    return true;
}

std::string DeviceErrorText(int8_t status)
{
    static const std::array<const char *, 13> texts = {
        "I/O error",                   // -1
        "Request flushed from queue",  // -2
        "Operation timed out",         // -3
        "Data integrity check failed", // -4
        "Protocol error",              // -5
        "Unsupported device",          // -6
        "Insufficient memory",         // -7
        "Invalid argument",            // -8
        "Bad address",                 // -9
        "Resource is busy",            // -10
        "Data format not recognized",  // -11
        "No timer available",          // -12
        "Timer already running",       // -13
    };
    // Status -1 maps to index 0 and -13 to index 12. Positive statuses give negative indices and,
    // like anything below -13 (for example -128 gives 127), fall to the unknown text.
    const int index = -static_cast<int>(status) - 1;
    if (index < 0 || index >= static_cast<int>(texts.size())) return "Unknown device error";
    return texts[static_cast<size_t>(index)];
}
