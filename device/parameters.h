#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "device/modemdata.h"
#include "device/valuerule.h"

// Where a parameter's bytes sit in the modem image after a read.
enum class ImageRecord { Sram, Eeprom };

// One modem parameter: its name (also its key in configuration files: the part before the dot
// is the file's section), the item it is written to, where the read lands, and its rule.
struct Parameter {
    const char *name;
    uint16_t item;
    ImageRecord record;
    size_t offset; // within the record
    ValueRule rule;
    const char *about; // what it is, with its unit
    bool secret;       // a key, left out of files on request
    bool configured;   // part of a site's configuration (read, get, set, save, diff, apply)
};

// Every parameter, in the order they are shown and written: the permanent MODBUS address last,
// since the modem may stop answering the old one once it takes it.
std::span<const Parameter> Parameters();

const Parameter *FindParameter(std::string_view name);
// The parameter an item belongs to; nullptr for an item that is none.
const Parameter *ParameterOfItem(uint16_t item);

// The parameter's bytes as last read into image.
bytes StoredValue(const Parameter &parameter, const tp_LORAMODEM &image);

// Item numbers of the parameters the window and the command line name directly.
constexpr uint16_t kItemCurrentModbusAddress = 69;
constexpr uint16_t kItemSramScripts = 71;
constexpr uint16_t kItemCommand = 72;
constexpr uint16_t kItemTxInterval = 192;
constexpr uint16_t kItemNetId = 193;
constexpr uint16_t kItemActivation = 194;
constexpr uint16_t kItemDevClass = 195;
constexpr uint16_t kItemDevAdr = 196;
constexpr uint16_t kItemDevEui = 197;
constexpr uint16_t kItemJoinEui = 198;
constexpr uint16_t kItemPin = 199;
constexpr uint16_t kItemAppKey = 200;
constexpr uint16_t kItemNwkKey = 201;
constexpr uint16_t kItemEepromScripts = 205;
constexpr uint16_t kItemCheckLink = 214;
constexpr uint16_t kItemCheckLinkReset = 215;
