#include "cli/portfailure.h"

#include <cerrno>

#include "cli/errors.h"
#include "cli/printable.h"

void ThrowOpenFailure(const TExchangeKernel &kernel)
{
    if (kernel.OpenError == ENOTTY || kernel.OpenError == EISDIR) throw UsageError(Printable(kernel.PortName) + " is not a serial port");
    throw CommandFailed(kernel.GetLastError());
}
