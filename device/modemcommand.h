#pragma once

#include "link/bytes.h"

// The commands the modem takes in its command item (kItemCommand), each a 16-bit word sent
// least significant byte first. The modem confirms the write, then acts.
enum class ModemCommand {
    Restart,  // start the firmware again; the permanent settings take effect
    BootMode, // start the bootloader, ready for a firmware download
};

bytes ModemCommandData(ModemCommand command);
