/*
 * A fixed table ties each modem parameter's name and item number to where its bytes sit in a read
 * tp_LORAMODEM image, and to the ValueRule that checks, encodes and shows it. Each offset counts
 * from the start of the SRAM or EEPROM record that the entry's ImageRecord picks, so StoredValue
 * can cut the value straight out of the image. Both lookups scan the table in order. They return a
 * pointer into it, valid for the whole program, or nullptr when nothing matches.
 */
#include "device/parameters.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// A choice is stored as its index in this list, so "ABP" is written as 0 and "OTAA" as 1;
// reordering the list would change the number written for a name.
constexpr const char *kActivations[] = {"ABP", "OTAA"};
constexpr const char *kClasses[] = {"A", "B", "C"};

constexpr ValueRule kFlag{ValueKind::Flag, 1};
// Four bytes accepting 0 to 2147483647, so typed text never sets the sign bit, even though
// ValueText shows stored four-byte numbers as signed.
constexpr ValueRule kNonNegative{ValueKind::Integer, 4, std::numeric_limits<int32_t>::max()};
// Seconds times 1000 must stay a signed 32-bit number of milliseconds.
constexpr ValueRule kSeconds{ValueKind::Seconds, 4, std::numeric_limits<int32_t>::max() / 1000};
// Only the size matters for hex bytes: EncodeValue takes exactly that many, and max and choices
// stay empty.
constexpr ValueRule HexRule(size_t size) { return {ValueKind::HexBytes, size}; }

// Offsets of the sub-records inside the whole EEPROM and SRAM structures. An entry's offset adds
// the field's offset within its sub-record, for example kLoraWan plus offsetof(L, NetId).
constexpr size_t kLoraWan = offsetof(tp_EEPROM_DATA, LoraWan);
constexpr size_t kEepromParams = offsetof(tp_EEPROM_DATA, Params);
constexpr size_t kSramParams = offsetof(tp_SRAM_RW_DATA_RW, Params);
constexpr size_t kAddParams = offsetof(tp_EEPROM_DATA, AddParams);

using R = ImageRecord;
using L = tp_LoraWan_Params_RW;
using P = tp_SRAM_EEPROM_PARAMS_RW;
using A = tp_AddParams;

// The element type and count are deduced from the entries. The current address and the test value
// are left out of configurations. The two script switches use the same field of P, one in the SRAM
// record and one in the EEPROM record.
const std::array kParameters = {
    Parameter{"modbus.current_address", kItemCurrentModbusAddress, R::Sram, kSramParams + offsetof(P, ModbusAddress),
              kByteRule, "MODBUS slave address answered now", false, false},
    Parameter{"test.value", kItemTestValue, R::Sram, offsetof(tp_SRAM_RW_DATA_RW, TestValue), kWordRule,
              "exchange test value", false, false},
    Parameter{"lorawan.network_id", kItemNetId, R::Eeprom, kLoraWan + offsetof(L, NetId), kNonNegative,
              "network identifier (NetID)", false, true},
    Parameter{"lorawan.pin", kItemPin, R::Eeprom, kLoraWan + offsetof(L, Pin), kNonNegative,
              "device PIN number", false, true},
    Parameter{"lorawan.activation", kItemActivation, R::Eeprom, kLoraWan + offsetof(L, Activation),
              {ValueKind::Choice, 1, 0, kActivations}, "activation: \"ABP\" or \"OTAA\"", false, true},
    Parameter{"lorawan.class", kItemDevClass, R::Eeprom, kLoraWan + offsetof(L, DevClass),
              {ValueKind::Choice, 1, 0, kClasses}, "device class: \"A\", \"B\" or \"C\"", false, true},
    Parameter{"lorawan.dev_addr", kItemDevAdr, R::Eeprom, kLoraWan + offsetof(L, DevAdr),
              {ValueKind::AddressNumber, 4}, "device address (DevAddr), 8 hex digits, most significant first",
              false, true},
    Parameter{"lorawan.dev_eui", kItemDevEui, R::Eeprom, kLoraWan + offsetof(L, DevEui), HexRule(8),
              "device EUI, 8 bytes in hex", false, true},
    Parameter{"lorawan.join_eui", kItemJoinEui, R::Eeprom, kLoraWan + offsetof(L, JoinEui), HexRule(8),
              "join EUI, 8 bytes in hex", false, true},
    Parameter{"lorawan.app_key", kItemAppKey, R::Eeprom, kLoraWan + offsetof(L, AppKey), HexRule(16),
              "application key (AppKey), 16 bytes in hex", true, true},
    Parameter{"lorawan.nwk_key", kItemNwkKey, R::Eeprom, kLoraWan + offsetof(L, NwkKey), HexRule(16),
              "network key (NwkKey), 16 bytes in hex", true, true},
    Parameter{"lorawan.tx_interval_s", kItemTxInterval, R::Eeprom, kLoraWan + offsetof(L, TxInterval), kSeconds,
              "transmit interval, seconds", false, true},
    Parameter{"link_check.period_min", kItemCheckLink, R::Eeprom, kAddParams + offsetof(A, CheckLink), kWordRule,
              "link check period, minutes", false, true},
    Parameter{"link_check.reset", kItemCheckLinkReset, R::Eeprom, kAddParams + offsetof(A, CheckLinkReset), kFlag,
              "restart when the link is lost", false, true},
    Parameter{"scripts.sram_enabled", kItemSramScripts, R::Sram, kSramParams + offsetof(P, ScriptsEnable), kFlag,
              "scripts run now (until restart)", false, true},
    Parameter{"scripts.eeprom_enabled", kItemEepromScripts, R::Eeprom, kEepromParams + offsetof(P, ScriptsEnable),
              kFlag, "scripts run after a restart", false, true},
    Parameter{"modbus.address", kItemEepromModbusAddress, R::Eeprom, kEepromParams + offsetof(P, ModbusAddress),
              kByteRule, "permanent MODBUS slave address, taken at the next restart", false, true},
};

} // namespace

std::span<const Parameter> Parameters()
{
    return kParameters;
}

const Parameter *FindParameter(std::string_view name)
{
    const auto found = std::find_if(kParameters.begin(), kParameters.end(),
                                    [name](const Parameter &p) { return name == p.name; });
    // Only the first match is returned, so a repeated name would hide later entries.
    return found == kParameters.end() ? nullptr : &*found;
}

const Parameter *ParameterOfItem(uint16_t item)
{
    const auto found = std::find_if(kParameters.begin(), kParameters.end(),
                                    [item](const Parameter &p) { return p.item == item; });
    return found == kParameters.end() ? nullptr : &*found;
}

bytes StoredValue(const Parameter &parameter, const tp_LORAMODEM &image)
{
    const auto *record = parameter.record == ImageRecord::Sram ? reinterpret_cast<const uint8_t *>(&image.Sram)
                                                               : reinterpret_cast<const uint8_t *>(&image.Eeprom);
    // Copies exactly rule.size bytes from the chosen record, so a four-byte rule yields four bytes
    // whatever the field's declared type.
    return bytes(record + parameter.offset, record + parameter.offset + parameter.rule.size);
}
