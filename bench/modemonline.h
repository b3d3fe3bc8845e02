#pragma once

#include "bench/pacedmodem.h"
#include "bench/realtime.h"
#include "link/kernelunit_v2.h"

// The emulated modem on its paced line, and the program's kernel open on the near end as the
// global Kernel for as long as this lives. The line's, the emulator's and the caller's threads
// run at real-time priority when allowed.
struct ModemOnLine {
    explicit ModemOnLine(emu::ModemEmulator::Trace trace = {}); // throws std::runtime_error when the port does not open
    ~ModemOnLine();                                              // Kernel back to none

    RealTimeScope priority; // first, so that the line's and the emulator's threads inherit it
    PacedModem device;
    emu::ModemEmulator &emulator = device.emulator;
    TExchangeKernel kernel;
};
