#include "netserver/downlink.h"

#include <nlohmann/json.hpp>

#include "netserver/base64.h"

std::string BuildDownlinkBody(const bytes &data, bool confirmed, int fPort)
{
    // ordered_json keeps the members in the order they are set here.
    nlohmann::ordered_json item;
    item["confirmed"] = confirmed;
    item["data"] = Base64Encode(data);
    item["fPort"] = fPort;
    nlohmann::ordered_json body;
    body["deviceQueueItem"] = std::move(item);
    return body.dump();
}
