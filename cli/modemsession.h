#pragma once

#include <string>
#include <utility>

#include "cli/context.h"
#include "cli/errors.h"
#include "device/modemaccess.h"
#include "device/modemdata.h"
#include "device/wholemodem.h"
#include "link/echomode.h"
#include "link/kernelunit_v2.h"

// How long a request waits for its answer, how often a read is asked again, whether the
// line's echo of a request is looked for, and the RS-485 mode a device node is opened with.
struct LineHandling {
    int answerWaitMs = 30;
    int retries = kDefaultRetries;
    EchoMode echo = EchoMode::Auto;
    Rs485Wish rs485;
};

// The RS-485 mode that the command line asks for, else the settings' [line] part; a setting that
// names nothing is a UsageError.
Rs485Wish Rs485WishFor(const CliOptions &options);

// What --answer-wait, --retries, --echo and the RS-485 options (else the settings) ask for.
LineHandling LineHandlingOf(const CliOptions &options);

// One open link to one modem, with the image its reads fill.
class ModemSession {
public:
    // Opens the chosen port at the chosen MODBUS address and RS-485 mode, and says what the
    // mode met; when the port does not open, what ThrowOpenFailure makes of it.
    explicit ModemSession(const CliContext &context);
    // The same on a given port, saying nothing; address -1 is the kernel's default.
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
