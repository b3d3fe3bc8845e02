#pragma once

#include "bench/pacedline.h"
#include "bench/realtime.h"
#include "emulator/modememulator.h"
#include "link/kernelunit_v2.h"

// The modem emulator at the far end of a paced line, answering after the fixed turnaround, and
// the program's kernel open on the near end as the global Kernel for as long as this lives.
// The line's, the emulator's and the caller's threads run at real-time priority when allowed.
struct ModemOnLine {
    explicit ModemOnLine(emu::ModemEmulator::Trace trace = {}); // throws std::runtime_error when the port does not open
    ~ModemOnLine();                                              // Kernel back to none

    RealTimeScope priority;
    PacedLine line;
    emu::ModemEmulator emulator{line.DeviceFd()};
    TExchangeKernel kernel;
};
