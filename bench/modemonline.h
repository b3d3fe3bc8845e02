#pragma once

#include "bench/pacedline.h"
#include "emulator/modememulator.h"
#include "link/kernelunit_v2.h"

// The modem emulator at the far end of a paced line, answering after the fixed turnaround, and
// the program's kernel open on the near end as the global Kernel for as long as this lives.
struct ModemOnLine {
    ModemOnLine();  // throws std::runtime_error when the port does not open
    ~ModemOnLine(); // Kernel back to none

    PacedLine line;
    emu::ModemEmulator emulator{line.DeviceFd()};
    TExchangeKernel kernel;
};
