/*
 * Computes the CRC-16/MODBUS checksum bit by bit, least significant bit first, without a lookup
 * table.
 */
#include "emulator/crc16.h"

namespace emu {

uint16_t Crc16(const bytes &data)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

} // namespace emu
