#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "link/bytes.h"

// The modem's memory records, byte for byte as the device sends them: packed, little-endian.
// Read or write the multi-byte fields by value (or memcpy) only: a reference or pointer to a
// packed field may be misaligned.
static_assert(std::endian::native == std::endian::little, "the records mirror little-endian device memory");

// Item numbers of the blocks this program reads.
constexpr uint16_t kItemAbout = 4;
constexpr uint16_t kItemTestValue = 64;
constexpr uint16_t kItemSramParams = 68;
constexpr uint16_t kItemLoraWan = 192;
constexpr uint16_t kItemEepromParams = 202;
constexpr uint16_t kItemEepromModbusAddress = 203;
constexpr uint16_t kItemScripts = 206; // row r is item 206 + r
constexpr uint16_t kItemAddParams = 214;
constexpr size_t kScriptRows = 8;

#pragma pack(push, 1)

// Items 192 to 201.
struct tp_LoraWan_Params_RW {
    int32_t TxInterval; // milliseconds
    int32_t NetId;
    uint8_t Activation; // 0 ABP, 1 OTAA
    uint8_t DevClass;   // 0 A, 1 B, 2 C
    int32_t DevAdr;
    std::array<uint8_t, 8> DevEui;
    std::array<uint8_t, 8> JoinEui;
    int32_t Pin;
    std::array<uint8_t, 16> AppKey;
    std::array<uint8_t, 16> NwkKey;
};

// Items 68 to 71 (SRAM) and 202 to 205 (EEPROM).
struct tp_SRAM_EEPROM_PARAMS_RW {
    uint8_t Byte0;
    uint8_t ModbusAddress;
    uint8_t Byte2;
    uint8_t ScriptsEnable; // 0 disabled, 1 enabled
};

// One script row, one item (206 to 213).
struct tp_SCRIPTS {
    uint16_t Period;
    uint8_t Timeout;
    uint8_t Length; // also the number of payload bytes in use
    uint8_t Offset;
    uint8_t SubLen;
    uint8_t Marker;
    std::array<uint8_t, 57> Payload;
};

// Items 214 and 215.
struct tp_AddParams {
    uint16_t CheckLink; // minutes
    uint8_t CheckLinkReset;
};

// Items 64 to 72.
struct tp_SRAM_RW_DATA_RW {
    uint16_t TestValue;
    uint8_t Item65;
    uint8_t Item66;
    std::array<uint8_t, 242> Item67;
    tp_SRAM_EEPROM_PARAMS_RW Params;
    uint8_t Command;
};

// Items 192 to 215.
struct tp_EEPROM_DATA {
    tp_LoraWan_Params_RW LoraWan;
    tp_SRAM_EEPROM_PARAMS_RW Params;
    std::array<tp_SCRIPTS, kScriptRows> Scripts;
    tp_AddParams AddParams;
};

#pragma pack(pop)

// Items 0 to 3, read-only; items 1 and 2 have no fixed length.
struct tp_FAT_PARAMS_R {
    uint8_t Item0;
    bytes Item1;
    bytes Item2;
    uint16_t Item3;
};

struct tp_LORAMODEM {
    tp_FAT_PARAMS_R Factory;
    bytes About; // item 4
    tp_SRAM_RW_DATA_RW Sram;
    tp_EEPROM_DATA Eeprom;
};

// What the device last sent: filled only by the read routines, never by a write.
extern tp_LORAMODEM ModemData;
// Every read of the modem's blocks lands here before it is copied into ModemData.
extern bytes ReceiveBuffer;

static_assert(sizeof(tp_LoraWan_Params_RW) == 66);
static_assert(offsetof(tp_LoraWan_Params_RW, TxInterval) == 0);
static_assert(offsetof(tp_LoraWan_Params_RW, NetId) == 4);
static_assert(offsetof(tp_LoraWan_Params_RW, Activation) == 8);
static_assert(offsetof(tp_LoraWan_Params_RW, DevClass) == 9);
static_assert(offsetof(tp_LoraWan_Params_RW, DevAdr) == 10);
static_assert(offsetof(tp_LoraWan_Params_RW, DevEui) == 14);
static_assert(offsetof(tp_LoraWan_Params_RW, JoinEui) == 22);
static_assert(offsetof(tp_LoraWan_Params_RW, Pin) == 30);
static_assert(offsetof(tp_LoraWan_Params_RW, AppKey) == 34);
static_assert(offsetof(tp_LoraWan_Params_RW, NwkKey) == 50);

static_assert(sizeof(tp_SRAM_EEPROM_PARAMS_RW) == 4);
static_assert(offsetof(tp_SRAM_EEPROM_PARAMS_RW, Byte0) == 0);
static_assert(offsetof(tp_SRAM_EEPROM_PARAMS_RW, ModbusAddress) == 1);
static_assert(offsetof(tp_SRAM_EEPROM_PARAMS_RW, Byte2) == 2);
static_assert(offsetof(tp_SRAM_EEPROM_PARAMS_RW, ScriptsEnable) == 3);

static_assert(sizeof(tp_SCRIPTS) == 64);
static_assert(offsetof(tp_SCRIPTS, Period) == 0);
static_assert(offsetof(tp_SCRIPTS, Timeout) == 2);
static_assert(offsetof(tp_SCRIPTS, Length) == 3);
static_assert(offsetof(tp_SCRIPTS, Offset) == 4);
static_assert(offsetof(tp_SCRIPTS, SubLen) == 5);
static_assert(offsetof(tp_SCRIPTS, Marker) == 6);
static_assert(offsetof(tp_SCRIPTS, Payload) == 7);

static_assert(sizeof(tp_AddParams) == 3);
static_assert(offsetof(tp_AddParams, CheckLink) == 0);
static_assert(offsetof(tp_AddParams, CheckLinkReset) == 2);

static_assert(sizeof(tp_SRAM_RW_DATA_RW) == 251);
static_assert(offsetof(tp_SRAM_RW_DATA_RW, TestValue) == 0);
static_assert(offsetof(tp_SRAM_RW_DATA_RW, Item65) == 2);
static_assert(offsetof(tp_SRAM_RW_DATA_RW, Item66) == 3);
static_assert(offsetof(tp_SRAM_RW_DATA_RW, Item67) == 4);
static_assert(offsetof(tp_SRAM_RW_DATA_RW, Params) == 246);
static_assert(offsetof(tp_SRAM_RW_DATA_RW, Command) == 250);

static_assert(sizeof(tp_EEPROM_DATA) == 585);
static_assert(offsetof(tp_EEPROM_DATA, LoraWan) == 0);
static_assert(offsetof(tp_EEPROM_DATA, Params) == 66);
static_assert(offsetof(tp_EEPROM_DATA, Scripts) == 70);
static_assert(offsetof(tp_EEPROM_DATA, AddParams) == 582);
