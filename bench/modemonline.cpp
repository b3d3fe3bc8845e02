#include "bench/modemonline.h"

#include <stdexcept>

#include "bench/linetiming.h"

ModemOnLine::ModemOnLine() : line(kBaud)
{
    emulator.SetBaudPacing(kBaud);
    emulator.SetTurnaroundMs(kTurnaroundMs);
    emulator.Start();
    if (!kernel.Open(line.HostPath())) throw std::runtime_error(kernel.GetLastError());
    Kernel = &kernel;
}

ModemOnLine::~ModemOnLine()
{
    Kernel = nullptr;
}
