#pragma once

#include <cstdint>
#include <map>

#include "link/bytes.h"

namespace emu {

// Restart and boot-mode commands are written here; it holds no value of its own.
constexpr uint8_t kCommandItem = 72;
constexpr uint8_t kCurrentAddressItem = 69;
constexpr uint8_t kCurrentScriptsItem = 71;
constexpr uint8_t kPermanentAddressItem = 203;
constexpr uint8_t kPermanentScriptsItem = 205;

// Bytes of an item: 0 for an item of any length, -1 for an item the modem does not have
// (the command item included: it cannot be read).
int ItemSize(uint8_t item);

// The memory of a modem fresh from the factory, MODBUS address 85.
std::map<uint8_t, bytes> DefaultItems();

// Stores a written value: a fixed-size item takes it over its first bytes, an item of any
// length is replaced. False, and nothing stored, for an unknown item or a value too long.
bool StoreItem(std::map<uint8_t, bytes> &items, uint8_t item, const bytes &value);

} // namespace emu
