/*
 * Builds the JSON body of a downlink queue request and reads the server's answer to it, for either
 * API version. The payload is base64-encoded, and the wrapping member's name comes from
 * NamesOf(api).
 */
#include "netserver/downlink.h"

#include <nlohmann/json.hpp>

#include "netserver/base64.h"

std::string BuildDownlinkBody(const bytes &data, bool confirmed, int fPort, NetApi api)
{
    // ordered_json keeps the members in the order they are set here.
    nlohmann::ordered_json item;
    item["confirmed"] = confirmed;
    // fPort goes before data on v4 and after it otherwise. Auto takes v3's order, as the header's
    // two examples show.
    if (api == NetApi::V4) item["fPort"] = fPort;
    item["data"] = Base64Encode(data);
    if (api != NetApi::V4) item["fPort"] = fPort;
    nlohmann::ordered_json body;
    body[NamesOf(api).queueItem] = std::move(item);
    return body.dump();
}

std::string QueuedItemText(const std::string &answer, NetApi api)
{
    const nlohmann::json json = nlohmann::json::parse(answer, nullptr, false);
    if (!json.is_object()) return {};
    // Auto, like V3, reads the frame counter; a non-integer fCnt gives "".
    if (api == NetApi::V4) {
        const auto id = json.find("id");
        return id != json.end() && id->is_string() ? "id=" + id->get<std::string>() : std::string();
    }
    const auto fCnt = json.find("fCnt");
    return fCnt != json.end() && fCnt->is_number_integer() ? "fcnt=" + std::to_string(fCnt->get<long long>())
                                                            : std::string();
}
