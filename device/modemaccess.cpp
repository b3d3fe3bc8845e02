/*
 * Reads and writes the modem's items over the exchange kernel, into the memory image of a
 * ModemContext. Each routine has a context form and a form bound to the globals through
 * GlobalModem. Block reads go through ReadItems, which fetches into the receive buffer, checks the
 * byte count against the target's size and copies into the image record. Every failure is reported
 * through the kernel's last error and a TModemError.
 */
#include "device/modemaccess.h"

#include <algorithm>
#include <cstddef>

#include "device/modemdata.h"
#include "link/kernelunit_v2.h"

namespace {

TExchangeKernel &ReadyKernel()
{
    if (!Kernel) throw TModemError("no kernel");
    return *Kernel;
}

[[noreturn]] void ThrowLastError(const TExchangeKernel &kernel)
{
    // The exception text is the kernel's current last error, so a reason set just before is the
    // one thrown.
    throw TModemError(kernel.GetLastError());
}

uint8_t LowByte(uint16_t item)
{
    // Only the low byte reaches the device; every item named in this code is below 256.
    return static_cast<uint8_t>(item & 0xFF);
}

// The bytes of a whole record, or of one field given by its offset and size. Going through
// bytes keeps clear of references to packed fields.
template <typename Record>
std::span<uint8_t> RecordBytes(Record &record)
{
    // The span covers the whole packed record, so its size is the exact byte count the device
    // sends for it.
    return {reinterpret_cast<uint8_t *>(&record), sizeof(Record)};
}

template <typename Record>
std::span<uint8_t> FieldBytes(Record &record, size_t offset, size_t size)
{
    return RecordBytes(record).subspan(offset, size);
}

// Latin-1 to UTF-8: each byte stays one character whose code is the byte's value.
std::string ByteCharsToUtf8(const bytes &data)
{
    std::string text;
    text.reserve(data.size() * 2);
    // Bytes from 0x80 up take two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
    for (uint8_t b : data) {
        if (b < 0x80) {
            text += static_cast<char>(b);
        } else {
            text += static_cast<char>(0xC0 | b >> 6);
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}

} // namespace

ModemContext GlobalModem()
{
    return {ReadyKernel(), ModemData, ReceiveBuffer};
}

void ReadItems(const ModemContext &modem, uint16_t item, uint8_t count, std::span<uint8_t> destination,
               const std::string &blockName)
{
    if (!modem.kernel.ReadBlock(LowByte(item), count, modem.receive)) ThrowLastError(modem.kernel);
    // The copy comes only after this check, so a short or long answer leaves the image as it was.
    if (modem.receive.size() != destination.size()) {
        modem.kernel.SetLastError("Received data_size error #" + blockName + "!");
        ThrowLastError(modem.kernel);
    }
    std::copy(modem.receive.begin(), modem.receive.end(), destination.begin());
}

void ReadItems(uint16_t item, uint8_t count, std::span<uint8_t> destination, const std::string &blockName)
{
    ReadItems(GlobalModem(), item, count, destination, blockName);
}

void WriteItem(TExchangeKernel &kernel, uint16_t item, const bytes &data)
{
    bytes buffer = data; // the kernel hands the answer back in it, which is of no use here
    if (!kernel.WriteBlock(LowByte(item), 1, buffer)) ThrowLastError(kernel);
}

void WriteItem(uint16_t item, const bytes &data)
{
    WriteItem(ReadyKernel(), item, data);
}

void ReadBack(const ModemContext &modem, uint16_t item)
{
    // TestValue is the two bytes at the start of the SRAM record; the Modbus address is one byte
    // inside the EEPROM params.
    if (item == kItemTestValue) {
        ReadItems(modem, item, 1,
                  FieldBytes(modem.image.Sram, offsetof(tp_SRAM_RW_DATA_RW, TestValue), sizeof(uint16_t)),
                  "SRAM.Test");
    } else if (item == kItemEepromModbusAddress) {
        ReadItems(modem, item, 1,
                  FieldBytes(modem.image.Eeprom.Params, offsetof(tp_SRAM_EEPROM_PARAMS_RW, ModbusAddress), 1),
                  "EEPROM.modbus");
    }
}

void ReadBack(uint16_t item)
{
    ReadBack(GlobalModem(), item);
}

std::string ReadAboutText(const ModemContext &modem)
{
    // No size check: the about text may have any length.
    if (!modem.kernel.ReadBlock(LowByte(kItemAbout), 1, modem.receive)) ThrowLastError(modem.kernel);
    return ByteCharsToUtf8(modem.receive);
}

std::string ReadAboutText()
{
    return ReadAboutText(GlobalModem());
}

void ReadLoraWanParams(const ModemContext &modem)
{
    // Ten items fill the 66-byte LoRaWAN record in one read.
    ReadItems(modem, kItemLoraWan, 10, RecordBytes(modem.image.Eeprom.LoraWan), "LWParam");
}

void ReadLoraWanParams()
{
    ReadLoraWanParams(GlobalModem());
}

void ReadSramEepromBlocks(const ModemContext &modem)
{
    // SRAM is read first; a failure there throws before EEPROM is read.
    ReadItems(modem, kItemSramParams, 4, RecordBytes(modem.image.Sram.Params), "SRAM.Block");
    ReadItems(modem, kItemEepromParams, 4, RecordBytes(modem.image.Eeprom.Params), "EEPROM.Block");
}

void ReadSramEepromBlocks()
{
    ReadSramEepromBlocks(GlobalModem());
}

void ReadAddParams(const ModemContext &modem)
{
    ReadItems(modem, kItemAddParams, 2, RecordBytes(modem.image.Eeprom.AddParams), "AddParams");
}

void ReadAddParams()
{
    ReadAddParams(GlobalModem());
}

void ReadScripts(const ModemContext &modem)
{
    auto &rows = modem.image.Eeprom.Scripts;
    const std::span<uint8_t> all = RecordBytes(rows);
    // Zeroed first, so rows not reached after a failed read stay zero rather than stale.
    std::fill(all.begin(), all.end(), uint8_t{0});
    for (size_t row = 0; row < rows.size(); ++row)
        ReadItems(modem, static_cast<uint16_t>(kItemScripts + row), 1, RecordBytes(rows[row]),
                  "SCRIPTS[" + std::to_string(row) + "]");
}

void ReadScripts()
{
    ReadScripts(GlobalModem());
}
