#pragma once

#include "link/bytes.h"

namespace emu {

// CRC-16/MODBUS: reflected polynomial 0xA001, start 0xFFFF, no final inversion.
uint16_t Crc16(const bytes &data);

} // namespace emu
