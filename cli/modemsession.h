#pragma once

#include <string>
#include <utility>

#include "cli/context.h"
#include "cli/errors.h"
#include "device/modemaccess.h"
#include "device/modemdata.h"
#include "link/echomode.h"
#include "link/kernelunit_v2.h"

// How long a request waits for its answer, how often a read is asked again, and whether the
// line's echo of a request is looked for.
struct LineHandling {
    int answerWaitMs = 30;
    int retries = kDefaultRetries;
    EchoMode echo = EchoMode::Auto;
};

// What --answer-wait, --retries and --echo ask for.
LineHandling LineHandlingOf(const CliOptions &options);

// One open link to one modem, with the image its reads fill.
class ModemSession {
public:
    // Opens the chosen port at the chosen MODBUS address; when the port does not open, what
    // ThrowOpenFailure makes of it.
    explicit ModemSession(const CliContext &context);
    // The same on a given port; address -1 is the kernel's default.
    ModemSession(const std::string &port, int address, LineHandling handling = {});

    ModemContext Modem() { return {kernel, image, receive}; }

    // Runs device routines; a TModemError becomes CommandFailed with the kernel's text.
    template <typename Step>
    auto Run(Step step)
    {
        try {
            return step(Modem());
        } catch (const TModemError &) {
            throw CommandFailed(FailureText());
        }
    }

    // The kernel's text with the port and the address it concerns, and for a silent modem how
    // long it was waited for: "No device data (/dev/ttyUSB0, address 85, no answer within 30 ms)".
    std::string FailureText() const;

    TExchangeKernel kernel;
    tp_LORAMODEM image{};
    bytes receive;
};

// Everything a configuration holds, in one sequence no longer than the window's read plus its
// script table read: the about text (returned), the parameter blocks, the test value and the
// eight script rows.
std::string ReadWholeModem(const ModemContext &modem);

// The parameter blocks only: "LWParam", "SRAM.Block", "EEPROM.Block", "AddParams".
void ReadParameterBlocks(const ModemContext &modem);
