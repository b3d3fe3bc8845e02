#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "netserver/apiprobe.h"

// The API version the network page speaks to a server. With "auto" the server is asked once per
// base URL and token; the answer is remembered for as long as the window is open.
class ServerVersions {
public:
    using Probe = std::function<ApiProbe(const std::string &baseUrl, const std::string &token)>;

    // configured unless it is Auto; else what was found before; else what probe finds (its text
    // then says so, and a failure why). A failed probe is asked again next time.
    ApiProbe For(NetApi configured, const std::string &baseUrl, const std::string &token, const Probe &probe);

private:
    std::map<std::pair<std::string, std::string>, NetApi> found;
};
