/*
 * Turns the errno of a failed Open into the error the user sees.
 */
#include "cli/portfailure.h"

#include <cerrno>

#include "cli/errors.h"
#include "cli/portdetails.h"
#include "cli/printable.h"

void ThrowOpenFailure(const TExchangeKernel &kernel)
{
    const std::string port = Printable(kernel.PortName);
    // OpenError holds the errno of the failed Open; ENOTTY and EISDIR mean the path is no serial
    // port, which is bad input.
    switch (kernel.OpenError) {
    case ENOTTY:
    case EISDIR: throw UsageError(port + " is not a serial port");
    case ENOENT:
    case ENODEV:
    case ENXIO: throw CommandFailed(port + " does not exist");
    case EACCES:
    case EPERM:
        // The owner group tells which group to join; when the node cannot be looked at, the group
        // is empty and AccessFix names dialout.
        throw CommandFailed("cannot open " + port + ": permission denied \u2014 " + AccessFix(OwnerGroup(kernel.PortName)));
    case EINVAL: throw UsageError(kernel.GetLastError()); // a malformed serial server address
    case EBUSY: throw CommandFailed(port + " is in use by another program");
    // Any other errno passes on the kernel's own text.
    default: throw CommandFailed(kernel.GetLastError());
    }
}
