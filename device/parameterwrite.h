#pragma once

#include <cstdint>

#include "device/modemaccess.h"

enum class WriteOutcome {
    Written,           // the modem confirmed the write
    AddressChanged,    // the permanent address write went unconfirmed, yet the modem holds it now
    AddressNotChanged, // ... and the modem does not hold it, or could not be asked
    Failed,            // any other item: the kernel's LastError says why
};

// Writes one parameter item. A modem may take a new permanent MODBUS address and still fail to
// confirm the write; only what it reports back then decides, and on AddressChanged the kernel
// sends the following requests to the new address.
WriteOutcome WriteParameterItem(const ModemContext &modem, uint16_t item, const bytes &data);
