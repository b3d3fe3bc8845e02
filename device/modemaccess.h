#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "link/bytes.h"

// The one error the modem data routines throw. Its text is for debugging only: the reason to
// show is the kernel's GetLastError().
class TModemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// All routines work on the global Kernel, which must exist with its port open; the caller holds
// Busy. Item numbers are 16-bit, only their low byte goes to the device.

// Reads count items starting at item into ReceiveBuffer and copies them to destination, whose
// size is the number of bytes the block must have. On a wrong size, LastError becomes
// "Received data_size error #" + blockName + "!" and destination keeps its contents.
void ReadItems(uint16_t item, uint8_t count, std::span<uint8_t> destination, const std::string &blockName);

// Writes one item; the count sent is always 1, whatever the length of data.
void WriteItem(uint16_t item, const bytes &data);

// Re-reads item 64 ("SRAM.Test") or 203 ("EEPROM.modbus") into ModemData; other items: nothing.
void ReadBack(uint16_t item);

// Item 4, one character per byte (the byte's value is the character's code), as UTF-8.
std::string ReadAboutText();

void ReadLoraWanParams();    // "LWParam" into ModemData.Eeprom.LoraWan
void ReadSramEepromBlocks(); // "SRAM.Block", then "EEPROM.Block"
void ReadAddParams();        // "AddParams" into ModemData.Eeprom.AddParams

// Zeroes all script rows, then reads "SCRIPTS[0]" to "SCRIPTS[7]"; the first failure leaves
// the failing row and the rows after it zero.
void ReadScripts();
