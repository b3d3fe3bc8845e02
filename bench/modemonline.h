#pragma once

#include <memory>

#include "bench/pacedmodem.h"
#include "bench/realtime.h"
#include "link/kernelunit_v2.h"
#include "tests/fixtures/serialserver.h"

// The emulated modem on its paced line, and the program's kernel open on the near end as the
// global Kernel for as long as this lives; with throughSerialServer, on ser2net's RFC 2217 port
// serving the near end instead. The line's, the emulator's and the caller's threads run at
// real-time priority when allowed.
struct ModemOnLine {
    // Throws std::runtime_error when the port does not open.
    explicit ModemOnLine(emu::ModemEmulator::Trace trace = {}, bool throughSerialServer = false);
    ~ModemOnLine(); // Kernel back to none

    RealTimeScope priority; // first, so that the line's and the emulator's threads inherit it
    PacedModem device;
    emu::ModemEmulator &emulator = device.emulator;
    std::unique_ptr<SerialServer> server; // before the kernel, which lets go of it first
    TExchangeKernel kernel;
};
