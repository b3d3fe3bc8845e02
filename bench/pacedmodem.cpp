/*
 * Sets the emulator's pacing and waits from the shared line timings, then starts it.
 */
#include "bench/pacedmodem.h"

#include "bench/linetiming.h"

PacedModem::PacedModem(emu::ModemEmulator::Trace trace) : line(kBaud)
{
    emulator.SetBaudPacing(kBaud);
    emulator.SetTurnaroundMs(kTurnaroundMs);
    emulator.SetRowProgrammingMs(kRowProgrammingMs);
    if (trace) emulator.SetTrace(std::move(trace));
    emulator.Start();
}
