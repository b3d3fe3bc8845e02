#pragma once

#include "link/kernelunit_v2.h"

// Throws what a failed Open of kernel means for the user, named by its cause: UsageError (exit 2,
// nothing sent) when the path is not a serial port or not a well-formed serial server address;
// CommandFailed when it does not exist, this user may not open it (with the fix), another program
// holds it, or a serial server could not be reached (the kernel's text).
[[noreturn]] void ThrowOpenFailure(const TExchangeKernel &kernel);
