#include "link/linetransport.h"

#include <cerrno>

#include "link/localline.h"
#include "link/portaddress.h"
#include "link/serverline.h"

LineOpening OpenLine(const std::string &path, const CPOpenParamRType &settings, const Rs485Wish &rs485)
{
    // A path with a server scheme never falls back to a device file, even when it is malformed; it
    // fails with EINVAL and a text naming the accepted forms.
    if (IsRemotePortPath(path)) {
        const std::optional<RemotePortAddress> address = ParseRemotePort(path);
        if (address) {
            LineOpening opening = ServerLine::Open(path, *address, settings);
            // ServerLine::Open returning no line counts as a failure, and EIO is the code given
            // for it.
            if (!opening.line) opening.error = EIO;
            return opening;
        }
        LineOpening opening;
        opening.result = -1;
        opening.error = EINVAL;
        opening.fault = "Port \"" + path + "\" is no serial server address (tcp://HOST:PORT or rfc2217://HOST:PORT)";
        return opening;
    }
    LineOpening opening;
    opening.result = SerialOpen(path, settings);
    // SerialOpen gives zero or a negative result with errno set, for example ENOTTY for a
    // non-terminal or EBUSY for a held port.
    if (opening.result <= 0) {
        opening.error = errno;
        return opening;
    }
    // An RS-485 complaint does not fail the opening; it is only carried as a note.
    opening.note = SerialSetRs485(opening.result, rs485);
    opening.line = std::make_unique<LocalLine>(opening.result, path);
    return opening;
}
