#pragma once

#include "link/bytes.h"
#include "link/kernelunit_v2.h"

// One look of the port listener at the line, outside the request/answer exchanges.
struct ListenLook {
    bytes received;      // empty when nothing was waiting
    bool echoed = false; // the byte went straight back to the device
};

// Plain: every byte waiting after 30 ms. Echo: at most one byte, after echoWaitMs, sent back
// unchanged (any further input is discarded by the send). A failure leaves the kernel's text.
ListenLook ListenOnce(TExchangeKernel &kernel, bool echo, int echoWaitMs);
