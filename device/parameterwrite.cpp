/*
 * Writes one item through the kernel. If that throws for the permanent MODBUS address, a read-back
 * of that address decides the outcome, and only a match moves the kernel to the new address.
 */
#include "device/parameterwrite.h"

#include "device/modemdata.h"
#include "link/kernelunit_v2.h"

namespace {

WriteOutcome ConfirmAddressChange(const ModemContext &modem, uint8_t written)
{
    bool confirmed = false;
    try {
        ReadBack(modem, kItemEepromModbusAddress);
        confirmed = modem.image.Eeprom.Params.ModbusAddress == written;
    } catch (const TModemError &) {
        // An unread address proves nothing: the image still holds whatever was read before.
    }
    if (!confirmed) return WriteOutcome::AddressNotChanged;
    modem.kernel.SetModbusAddress(written);
    return WriteOutcome::AddressChanged;
}

} // namespace

WriteOutcome WriteParameterItem(const ModemContext &modem, uint16_t item, const bytes &data)
{
    try {
        WriteItem(modem.kernel, item, data);
        return WriteOutcome::Written;
    } catch (const TModemError &) {
        // The address is a single byte under kByteRule, so data[0] is the new address; empty data
        // falls through to Failed.
        if (item == kItemEepromModbusAddress && !data.empty()) return ConfirmAddressChange(modem, data[0]);
        return WriteOutcome::Failed;
    }
}
