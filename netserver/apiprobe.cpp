#include "netserver/apiprobe.h"

#include <nlohmann/json.hpp>

#include "netserver/httptransfer.h"
#include "netserver/registrationbodies.h"
#include "netserver/transferfailure.h"
#include "netserver/urls.h"

namespace {

bool IsBlank(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

ApiProbe Found(NetApi api, const std::string &baseUrl)
{
    return ApiProbe{true, api, std::string("ChirpStack ") + NetApiName(api) + " found at " + UrlForMessages(baseUrl)};
}

ApiProbe Failed(const std::string &url, const std::string &reason)
{
    return ApiProbe{false, NetApi::Auto, NamingUrl(url, reason)};
}

} // namespace

ApiProbe ProbeServerApi(const std::string &baseUrl, const std::string &token, const RestLimits &limits)
{
    const std::string url = TenantsProbeUrl(baseUrl);
    if (HoldsControlCharacter(token)) return Failed(url, kInvalidTokenText);
    // In v4's form, so that v4 checks it; v3 has no route for the path and answers before any
    // token is looked at.
    const TransferOutcome outcome = RunTransfer(url, TokenFor(NetApi::V4, token), rmGet, {}, false, limits);
    if (outcome.status == 0 || outcome.code != CURLE_OK)
        return Failed(url, TransferFailureText(outcome, limits));
    const bool json = nlohmann::json::parse(outcome.body, nullptr, false).is_object();
    // A 401 without a message only says that the token may not list tenants, as a tenant's API
    // key may not; one with a message (malformed, expired or unsigned token) refused the token.
    const std::string message = json ? ServerErrorMessage(outcome.body) : "";
    if (json && outcome.status == 401 && !message.empty())
        return Failed(url, "the server is v4 and refused the token (" +
                               ServerAnsweredText(401, ServerMessageForUser(message, {token})) + ")");
    if (json && (outcome.status == 200 || outcome.status == 401)) return Found(NetApi::V4, baseUrl);
    if (outcome.status == 404 && IsBlank(outcome.body))
        return Failed(url, "the URL points at the v4 gRPC port, not its REST proxy (point the base URL at the "
                           "REST proxy, chirpstack-rest-api, and end it in /api)");
    if (outcome.status == 404 && !json) return Found(NetApi::V3, baseUrl);
    return Failed(url, "cannot tell whether the server is ChirpStack v3 or v4 (" +
                           ServerAnsweredText(outcome.status, ServerMessageForUser(message, {token})) +
                           "); set api=v3 or api=v4 under [netserver], or give --api");
}
