#include "bench/modemonline.h"

#include <stdexcept>

#include "bench/linetiming.h"

ModemOnLine::ModemOnLine(emu::ModemEmulator::Trace trace) : line(kBaud)
{
    emulator.SetBaudPacing(kBaud);
    emulator.SetTurnaroundMs(kTurnaroundMs);
    if (trace) emulator.SetTrace(std::move(trace));
    emulator.Start();
    if (!kernel.Open(line.HostPath())) throw std::runtime_error(kernel.GetLastError());
    Kernel = &kernel;
}

ModemOnLine::~ModemOnLine()
{
    Kernel = nullptr;
}
