/*
 * Builds access to the network server and the MQTT broker from the settings files, the command
 * line and the environment. ServerAccess fills in the URL, token and application ID, then checks
 * the URL and the API version. For auto, it asks the server which version it runs before checking
 * the application ID against that version. Every successful path ends in WithBearer. BrokerAccess
 * only checks that the broker URL parses, then takes the user, password and topic from the
 * settings.
 */
#include "cli/serversettings.h"

#include <cstdlib>

#include "cli/errors.h"
#include "cli/printable.h"
#include "netserver/apiprobe.h"
#include "netserver/serversettings.h"
#include "netserver/baseurl.h"
#include "netserver/urls.h"

namespace {

// An empty ID passes: the ID is checked only when one was given or set.
void CheckApplicationId(const NetServerAccess &server)
{
    if (!server.applicationId.empty() && !IsApplicationIdFor(server.api, server.applicationId))
        throw UsageError("the application ID must be " + ApplicationIdNeeds(server.api) + ", not " +
                         Printable(server.applicationId));
}

// The returned access carries the token as TokenFor makes it for the API, so this is called last,
// once api is final.
NetServerAccess WithBearer(NetServerAccess server)
{
    server.token = TokenFor(server.api, server.token);
    return server;
}

} // namespace

std::optional<MqttAccess> BrokerAccess(const std::string &url, const std::string &devEui)
{
    const ServerSettings settings = ReadServerSettings();
    MqttAccess access;
    access.url = url.empty() ? settings.mqttUrl : url;
    if (access.url.empty()) return std::nullopt;
    MqttEndpoint endpoint;
    std::string why;
    // The parsed endpoint is not kept: parsing only rejects a malformed URL before anything
    // connects.
    if (!ParseMqttUrl(access.url, endpoint, why))
        throw UsageError("malformed MQTT URL " + Printable(UrlForMessages(access.url)) + ": " + why);
    access.user = settings.mqttUser;
    access.password = MqttPassword(settings.mqttPassword);
    access.topic = UplinkTopic(devEui, settings.mqttTopic);
    return access;
}

NetServerAccess ServerAccess(const std::string &url, const std::string &applicationId, const std::string &api,
                             const std::function<void(const std::string &)> &tell)
{
    const ServerSettings settings = ReadServerSettings();
    NetServerAccess server;
    server.baseUrl = url.empty() ? settings.baseUrl : url;
    server.token = settings.token;
    server.applicationId = NormalUuid(applicationId.empty() ? settings.applicationId : applicationId);
    // The environment outranks the settings file, and because it is applied here, the probe below
    // also uses this token.
    if (const char *token = std::getenv("LORA_MODEM_TOKEN"); token && *token) server.token = token;
    if (!IsWellFormedBaseUrl(server.baseUrl))
        throw UsageError("malformed URL: " + Printable(UrlForMessages(server.baseUrl)) +
                         " (an http or https URL such as http://192.168.1.10:8080/api)");
    // The URL is checked before the API text, so a malformed URL is the error reported even when
    // both are wrong.
    const std::string apiText = api.empty() ? settings.api : api;
    const std::optional<NetApi> version = ParseNetApi(apiText);
    if (!version) throw UsageError("the API version must be auto, v3 or v4, not " + Printable(apiText));
    server.api = *version;
    // An explicit v3 or v4 means no request goes to the server at all.
    if (server.api != NetApi::Auto) {
        CheckApplicationId(server);
        return WithBearer(server);
    }
    // An ID that fits neither version is said to be wrong before the server is asked.
    if (!server.applicationId.empty() && !IsApplicationIdFor(NetApi::V3, server.applicationId) &&
        !IsApplicationIdFor(NetApi::V4, server.applicationId))
        throw UsageError("the application ID must be a positive number (ChirpStack v3) or a UUID (v4), not " +
                         Printable(server.applicationId));
    const ApiProbe probe = ProbeServerApi(server.baseUrl, server.token, server.limits);
    if (!probe.ok) throw CommandFailed(Printable(probe.text));
    if (tell) tell(probe.text);
    server.api = probe.api;
    CheckApplicationId(server);
    return WithBearer(server);
}
