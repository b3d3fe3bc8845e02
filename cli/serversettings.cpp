#include "cli/serversettings.h"

#include <cstdlib>

#include "cli/errors.h"
#include "cli/printable.h"
#include "netserver/serversettings.h"
#include "netserver/urls.h"

NetServerAccess ServerAccess(const std::string &url, const std::string &applicationId)
{
    const ServerSettings settings = ReadServerSettings();
    NetServerAccess server;
    server.baseUrl = url.empty() ? settings.baseUrl : url;
    server.token = settings.token;
    server.applicationId = applicationId.empty() ? settings.applicationId : applicationId;
    if (const char *token = std::getenv("LORA_MODEM_TOKEN"); token && *token) server.token = token;
    if (!IsWellFormedBaseUrl(server.baseUrl))
        throw UsageError("malformed URL: " + Printable(UrlForMessages(server.baseUrl)) +
                         " (an http or https URL such as http://192.168.1.10:8080/api)");
    if (!server.applicationId.empty() && !IsApplicationId(server.applicationId))
        throw UsageError("the application ID must be a positive number, not " + Printable(server.applicationId));
    return server;
}
