/*
 * Encodes a command as its two-byte word, low byte first: Restart sends 0x55, then 0xAA.
 */
#include "device/modemcommand.h"

namespace {

constexpr uint16_t kRestartWord = 0xAA55;
constexpr uint16_t kBootModeWord = 0x55AA;

} // namespace

bytes ModemCommandData(ModemCommand command)
{
    const uint16_t word = command == ModemCommand::Restart ? kRestartWord : kBootModeWord;
    return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}
