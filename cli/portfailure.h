#pragma once

#include "link/kernelunit_v2.h"

// Throws what a failed Open of kernel means for the user, named by its cause: UsageError (exit 2,
// nothing sent) when the path is not a serial port; CommandFailed when it does not exist, this
// user may not open it (with the fix) or another program holds it.
[[noreturn]] void ThrowOpenFailure(const TExchangeKernel &kernel);
