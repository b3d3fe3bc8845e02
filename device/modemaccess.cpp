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
    throw TModemError(kernel.GetLastError());
}

uint8_t LowByte(uint16_t item)
{
    return static_cast<uint8_t>(item & 0xFF);
}

// The bytes of a whole record, or of one field given by its offset and size. Going through
// bytes keeps clear of references to packed fields.
template <typename Record>
std::span<uint8_t> RecordBytes(Record &record)
{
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

void ReadItems(uint16_t item, uint8_t count, std::span<uint8_t> destination, const std::string &blockName)
{
    TExchangeKernel &kernel = ReadyKernel();
    if (!kernel.ReadBlock(LowByte(item), count, ReceiveBuffer)) ThrowLastError(kernel);
    if (ReceiveBuffer.size() != destination.size()) {
        kernel.SetLastError("Received data_size error #" + blockName + "!");
        ThrowLastError(kernel);
    }
    std::copy(ReceiveBuffer.begin(), ReceiveBuffer.end(), destination.begin());
}

void WriteItem(uint16_t item, const bytes &data)
{
    TExchangeKernel &kernel = ReadyKernel();
    bytes buffer = data; // the kernel hands the answer back in it, which is of no use here
    if (!kernel.WriteBlock(LowByte(item), 1, buffer)) ThrowLastError(kernel);
}

void ReadBack(uint16_t item)
{
    if (item == kItemTestValue) {
        ReadItems(item, 1,
                  FieldBytes(ModemData.Sram, offsetof(tp_SRAM_RW_DATA_RW, TestValue), sizeof(uint16_t)),
                  "SRAM.Test");
    } else if (item == kItemEepromModbusAddress) {
        ReadItems(item, 1,
                  FieldBytes(ModemData.Eeprom.Params, offsetof(tp_SRAM_EEPROM_PARAMS_RW, ModbusAddress), 1),
                  "EEPROM.modbus");
    }
}

std::string ReadAboutText()
{
    TExchangeKernel &kernel = ReadyKernel();
    if (!kernel.ReadBlock(LowByte(kItemAbout), 1, ReceiveBuffer)) ThrowLastError(kernel);
    return ByteCharsToUtf8(ReceiveBuffer);
}

void ReadLoraWanParams()
{
    ReadItems(kItemLoraWan, 10, RecordBytes(ModemData.Eeprom.LoraWan), "LWParam");
}

void ReadSramEepromBlocks()
{
    ReadItems(kItemSramParams, 4, RecordBytes(ModemData.Sram.Params), "SRAM.Block");
    ReadItems(kItemEepromParams, 4, RecordBytes(ModemData.Eeprom.Params), "EEPROM.Block");
}

void ReadAddParams()
{
    ReadItems(kItemAddParams, 2, RecordBytes(ModemData.Eeprom.AddParams), "AddParams");
}

void ReadScripts()
{
    auto &rows = ModemData.Eeprom.Scripts;
    const std::span<uint8_t> all = RecordBytes(rows);
    std::fill(all.begin(), all.end(), uint8_t{0});
    for (size_t row = 0; row < rows.size(); ++row)
        ReadItems(static_cast<uint16_t>(kItemScripts + row), 1, RecordBytes(rows[row]),
                  "SCRIPTS[" + std::to_string(row) + "]");
}
