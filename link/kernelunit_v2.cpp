/*
 * Opens and closes the kernel's port. Open clears abort and echo learning, takes its line from
 * OpenLine, and derives Handle and Opened from it. Close stops any streaming before dropping the
 * line. PortLost turns a line's lost text into LastError.
 */
#include "link/kernelunit_v2.h"

#include <exception>

TExchangeKernel *Kernel = nullptr;

TExchangeKernel::~TExchangeKernel()
{
    Close();
}

bool TExchangeKernel::Open(const std::string &path, const CPOpenParamRType *settings)
{
    try {
        // Without settings, the previous open's settings stay.
        if (settings) OpenParams = *settings;
        Abort = false;
        lastAnswerWhole_ = false;
        // Echo learning starts over on every opened line.
        lineEchoes_.reset();
        echoShape_.reset();
        PortName = path;
        OpenNote.clear();
        LineOpening opening = OpenLine(PortName, OpenParams, Rs485);
        OpenError = opening.error;
        OpenNote = std::move(opening.note);
        Line = std::move(opening.line);
        // Without a line, the system's result (not greater than 0) becomes Handle, so Opened ends
        // false.
        Handle = Line ? Line->Descriptor() : opening.result;
        if (Handle <= 0)
            LastError = opening.fault.empty() ? "Port \"" + path + "\" busy or not exist " : opening.fault;
    } catch (const std::exception &) {
        LastError = "Opening port \"" + path + "\" unknown error.";
    }
    Opened = Handle > 0;
    return Opened;
}

void TExchangeKernel::Close()
{
    // Runs before Line is reset, because switching streaming off is itself an exchange on the
    // line; it also leaves Abort set.
    StopTransfer();
    Line.reset();
    Handle = 0;
    Opened = false;
}

bool TExchangeKernel::PortLost()
{
    if (!Opened || !Line) return false;
    std::string text = Line->LostText();
    if (text.empty()) return false;
    LastError = std::move(text);
    return true;
}

void TExchangeKernel::StopTransfer()
{
    if (DMAOn) SwitchDMA(DMAAddress, false);
    Abort = true;
}
