/*
 * Checks every permanent MODBUS address in the wanted configuration; one outside 1 to 247 throws
 * unless forced, and when forced each one is only passed to warn.
 */
#include "cli/addressguard.h"

#include "cli/errors.h"
#include "device/modemdata.h"
#include "device/parameters.h"
#include "device/valuerule.h"

void GuardModbusAddress(const Configuration &wanted, bool force, const std::function<void(const std::string &)> &warn)
{
    for (const ConfigValue &value : wanted.values) {
        if (value.parameter->item != kItemEepromModbusAddress) continue;
        const auto address = static_cast<int>(StoredNumber(value.data));
        if (address >= kFirstUnitAddress && address <= kLastUnitAddress) continue;
        const std::string why = "modbus.address=" + std::to_string(address) +
                                (address == 0 ? " is the broadcast address, which no modem answers"
                                              : " is outside the unit addresses 1 to 247");
        if (!force) throw UsageError(why + "; --force writes it all the same");
        // For a forced 250 the warning adds scan's --to 250, since the default scan range stops at
        // 247; address 0 gets no such hint.
        warn(why + (address == 0 ? "" : "; scan finds the modem only with --to " + std::to_string(address)));
    }
}
