#pragma once

#include <string>

#include "netserver/restrequest.h"
#include "netserver/serverapi.h"

// Which API version a server speaks, asked with one request that changes nothing:
// GET <base>/tenants?limit=1 exists only on v4, which gets the token after "Bearer ". A JSON
// answer (200, or 401 without a message to a key that may not list tenants) means v4; a 401 with
// a message is v4 refusing the token, which fails; a plain-text 404 means v3; an empty 404 comes
// from v4's gRPC port, which is not the REST proxy. Anything else is no answer.
struct ApiProbe {
    bool ok = false;
    NetApi api = NetApi::Auto; // V3 or V4 when ok
    std::string text;          // ok: "ChirpStack v4 found at <url>"; else why not, naming the URL
};

ApiProbe ProbeServerApi(const std::string &baseUrl, const std::string &token, const RestLimits &limits);
