/*
 * Puts an emulated modem behind the kernel, optionally through a serial server, and publishes the
 * kernel as the global Kernel.
 */
#include "bench/modemonline.h"

#include <stdexcept>

ModemOnLine::ModemOnLine(emu::ModemEmulator::Trace trace, bool throughSerialServer) : device(std::move(trace))
{
    if (throughSerialServer) server = std::make_unique<SerialServer>(device.line.HostPath());
    if (!kernel.Open(server ? server->ComPortUrl() : device.line.HostPath())) throw std::runtime_error(kernel.GetLastError());
    Kernel = &kernel;
}

ModemOnLine::~ModemOnLine()
{
    // Runs before members are destroyed, so Kernel stops pointing at kernel first.
    Kernel = nullptr;
}
