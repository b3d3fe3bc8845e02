#include "cli/portfailure.h"

#include <cerrno>

#include "cli/errors.h"
#include "cli/printable.h"

void ThrowOpenFailure(const TExchangeKernel &kernel)
{
    if (kernel.OpenError == ENOTTY || kernel.OpenError == EISDIR) throw UsageError(Printable(kernel.PortName) + " is not a serial port");
    if (kernel.OpenError == EINVAL) throw UsageError(kernel.GetLastError()); // a malformed serial server address
    throw CommandFailed(kernel.GetLastError());
}
