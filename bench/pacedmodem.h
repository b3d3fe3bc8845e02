#pragma once

#include "bench/pacedline.h"
#include "emulator/modememulator.h"

// The modem emulator at the far end of a paced line, answering after the fixed turnaround. The
// program's port is the line's HostPath(), for this process or a child to open.
struct PacedModem {
    explicit PacedModem(emu::ModemEmulator::Trace trace = {}); // throws std::runtime_error when the line cannot be set up

    PacedLine line;
    emu::ModemEmulator emulator{line.DeviceFd()};
};
