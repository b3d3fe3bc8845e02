#include "link/linetransport.h"
#include "link/localline.h"
#include "link/portaddress.h"
#include "link/serverline.h"

LineOpening OpenLine(const std::string &path, const CPOpenParamRType &settings)
{
    if (IsRemotePortPath(path)) {
        const std::optional<RemotePortAddress> address = ParseRemotePort(path);
        if (address) return ServerLine::Open(path, *address, settings);
        LineOpening opening;
        opening.result = -1;
        opening.fault = "Port \"" + path + "\" is no serial server address (tcp://HOST:PORT or rfc2217://HOST:PORT)";
        return opening;
    }
    LineOpening opening;
    opening.result = SerialOpen(path, settings);
    if (opening.result > 0) opening.line = std::make_unique<LocalLine>(opening.result, path);
    return opening;
}
