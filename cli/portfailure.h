#pragma once

#include "link/kernelunit_v2.h"

// Throws what a failed Open of kernel means for the user: UsageError (exit 2, nothing sent) when
// the path is not a serial port or not a well-formed serial server address, else CommandFailed
// with the kernel's text.
[[noreturn]] void ThrowOpenFailure(const TExchangeKernel &kernel);
