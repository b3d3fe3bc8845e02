#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "device/modemdata.h"
#include "link/bytes.h"

class TExchangeKernel;

// The one error the modem data routines throw. Its text is for debugging only: the reason to
// show is the kernel's GetLastError().
class TModemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The link and the image one set of routines works on: the window uses its globals, a program
// serving several ports at once gives each worker its own kernel, image and receive buffer.
struct ModemContext {
    TExchangeKernel &kernel;
    tp_LORAMODEM &image;
    bytes &receive;
};

// The window's Kernel, ModemData and ReceiveBuffer; throws when there is no Kernel.
ModemContext GlobalModem();

// The routines take the context they work on; its kernel's port must be open and the caller
// holds Busy where that matters. Each has a form without the context that works on the
// globals. Item numbers are 16-bit, only their low byte goes to the device.

// Reads count items starting at item into the receive buffer and copies them to destination,
// whose size is the number of bytes the block must have. On a wrong size, LastError becomes
// "Received data_size error #" + blockName + "!" and destination keeps its contents.
void ReadItems(const ModemContext &modem, uint16_t item, uint8_t count, std::span<uint8_t> destination,
               const std::string &blockName);
void ReadItems(uint16_t item, uint8_t count, std::span<uint8_t> destination, const std::string &blockName);

// Writes one item; the count sent is always 1, whatever the length of data.
void WriteItem(TExchangeKernel &kernel, uint16_t item, const bytes &data);
void WriteItem(uint16_t item, const bytes &data);

// Re-reads item 64 ("SRAM.Test") or 203 ("EEPROM.modbus") into the image; other items: nothing.
void ReadBack(const ModemContext &modem, uint16_t item);
void ReadBack(uint16_t item);

// Item 4, one character per byte (the byte's value is the character's code), as UTF-8.
std::string ReadAboutText(const ModemContext &modem);
std::string ReadAboutText();

void ReadLoraWanParams(const ModemContext &modem); // "LWParam" into Eeprom.LoraWan
void ReadLoraWanParams();
void ReadSramEepromBlocks(const ModemContext &modem); // "SRAM.Block", then "EEPROM.Block"
void ReadSramEepromBlocks();
void ReadAddParams(const ModemContext &modem); // "AddParams" into Eeprom.AddParams
void ReadAddParams();

// Zeroes all script rows, then reads "SCRIPTS[0]" to "SCRIPTS[7]"; the first failure leaves
// the failing row and the rows after it zero.
void ReadScripts(const ModemContext &modem);
void ReadScripts();
