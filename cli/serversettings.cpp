#include "cli/serversettings.h"

#include <cstdlib>

#include "netserver/serversettings.h"

NetServerAccess ServerAccess(const std::string &url)
{
    const ServerSettings settings = ReadServerSettings();
    NetServerAccess server;
    server.baseUrl = url.empty() ? settings.baseUrl : url;
    server.token = settings.token;
    if (const char *token = std::getenv("LORA_MODEM_TOKEN"); token && *token) server.token = token;
    return server;
}
