/*
 * Maps the API version setting to NetApi and back, and gives each version's JSON member names,
 * application ID check, wording of what an ID needs, token form and the message for the missing
 * REST event stream. Except in NetApiName, Auto is treated as v3.
 */
#include "netserver/serverapi.h"

#include "netserver/urls.h"

namespace {

// The order follows the ApiNames members: devEui, applicationId, deviceProfileId, queueItem.
constexpr ApiNames kV3Names{"devEUI", "applicationID", "deviceProfileID", "deviceQueueItem"};
constexpr ApiNames kV4Names{"devEui", "applicationId", "deviceProfileId", "queueItem"};

} // namespace

std::optional<NetApi> ParseNetApi(const std::string &text)
{
    // The match is exact and case-sensitive, so "V3" or " v3" gives nullopt.
    if (text == "auto") return NetApi::Auto;
    if (text == "v3") return NetApi::V3;
    if (text == "v4") return NetApi::V4;
    return std::nullopt;
}

const char *NetApiName(NetApi api)
{
    switch (api) {
    case NetApi::V3: return "v3";
    case NetApi::V4: return "v4";
    // Auto lands here, so ParseNetApi and NetApiName round-trip.
    default: return "auto";
    }
}

const ApiNames &NamesOf(NetApi api)
{
    return api == NetApi::V4 ? kV4Names : kV3Names;
}

bool IsApplicationIdFor(NetApi api, const std::string &text)
{
    return api == NetApi::V4 ? IsUuid(text) : IsApplicationId(text);
}

std::string ApplicationIdNeeds(NetApi api)
{
    return api == NetApi::V4 ? "a UUID such as 52f14cd4-c6f1-4fbd-8f87-4025e1d49242 (ChirpStack v4)"
                             : "a positive number (ChirpStack v3)";
}

std::string TokenFor(NetApi api, const std::string &token)
{
    // "abc" becomes "Bearer abc", "Bearer abc" stays as it is, and an empty token stays empty
    // rather than becoming a bare "Bearer ".
    if (api == NetApi::V4 && !token.empty() && !token.starts_with("Bearer ")) return "Bearer " + token;
    return token;
}

std::string NoRestEventStreamText(const std::string &option)
{
    constexpr const char *kExample = "mqtt://HOST:1883";
    return std::string("ChirpStack v4 has no event stream over REST: its uplinks come from its MQTT integration. ") +
           (option.empty() ? "Set" : "Give " + option + " " + kExample + " or set") + " mqtt=" + kExample +
           " under [netserver] in the settings file";
}
