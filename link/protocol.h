#pragma once

#include <cstdint>
#include <string>

#include "link/bytes.h"

// The device's request packet (header 0xC0, command, length, item, count, data, additive sum)
// carried inside a MODBUS RTU frame with function 0x2B. Pure functions, no I/O.

enum DevComType { dcRead = 0, dcWrite = 1, dcStatus = 2 };

constexpr uint8_t kPacketHeader = 0xC0;
constexpr uint8_t kReadCommand = 4;
constexpr uint8_t kWriteCommand = 5;
constexpr uint8_t kStatusCommand = 6;
constexpr size_t kPacketHeaderLength = 5;
constexpr size_t kMinAnswerLength = 5;
constexpr size_t kMaxPacketData = 249;
constexpr uint8_t kModbusFunction = 0x2B;
constexpr size_t kMaxAnswerFrame = 259; // 255-byte packet plus address, function and CRC

// CRC-16/MODBUS: reflected polynomial 0xA001, start 0xFFFF, no final inversion.
uint16_t Crc16Modbus(const uint8_t *data, size_t length);
inline uint16_t Crc16Modbus(const bytes &data) { return Crc16Modbus(data.data(), data.size()); }

// True when the last two bytes of a MODBUS RTU frame are the CRC of the bytes before them.
bool ModbusCrcHolds(const bytes &frame);

// Request packet. Fails (returns false, packet untouched) when write data exceed 249 bytes.
bool BuildPacket(DevComType kind, uint8_t address, uint8_t size, const bytes &data, bytes &packet);

// Tunnel frame: address, 0x2B, packet, CRC low byte, CRC high byte.
bytes ModbusWrap(uint8_t modbusAddress, const bytes &packet);

// The packet inside a frame, or false with the failure text in error.
bool ModbusUnwrap(uint8_t modbusAddress, const bytes &frame, bytes &packet, std::string &error);

// The payload of a data answer, one byte 0 for a status answer with status 0, or false with
// the check failure or device error text in error.
bool CheckAnswer(const bytes &packet, bytes &result, std::string &error);

// Text of a non-zero device status code.
std::string DeviceErrorText(int8_t status);
