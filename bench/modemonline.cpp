#include "bench/modemonline.h"

#include <stdexcept>

ModemOnLine::ModemOnLine(emu::ModemEmulator::Trace trace) : device(std::move(trace))
{
    if (!kernel.Open(device.line.HostPath())) throw std::runtime_error(kernel.GetLastError());
    Kernel = &kernel;
}

ModemOnLine::~ModemOnLine()
{
    Kernel = nullptr;
}
