#include "link/kernelunit_v2.h"

#include <cerrno>
#include <exception>

TExchangeKernel *Kernel = nullptr;

TExchangeKernel::~TExchangeKernel()
{
    Close();
}

bool TExchangeKernel::Open(const std::string &path, const CPOpenParamRType *settings)
{
    try {
        if (settings) OpenParams = *settings;
        Abort = false;
        PortName = path;
        Handle = SerialOpen(PortName, OpenParams);
        OpenError = Handle > 0 ? 0 : errno;
        if (Handle <= 0) LastError = "Port \"" + path + "\" busy or not exist ";
    } catch (const std::exception &) {
        LastError = "Opening port \"" + path + "\" unknown error.";
    }
    Opened = Handle > 0;
    return Opened;
}

void TExchangeKernel::Close()
{
    StopTransfer();
    if (Handle > 0) SerialClose(Handle);
    Handle = 0;
    Opened = false;
}

bool TExchangeKernel::PortLost()
{
    if (!Opened || !SerialHungUp(Handle)) return false;
    LastError = "Port \"" + PortName + "\" lost (device disconnected)";
    return true;
}

void TExchangeKernel::StopTransfer()
{
    if (DMAOn) SwitchDMA(DMAAddress, false);
    Abort = true;
}
