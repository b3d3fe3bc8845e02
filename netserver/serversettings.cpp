#include "netserver/serversettings.h"

#include <cstdlib>
#include <map>

#include "netserver/inifile.h"

namespace {

std::string UserConfigFolder()
{
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config) return config;
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

void ReadScope(const std::string &folder, ServerSettings &settings)
{
    const std::map<std::string, std::string> values =
        ReadIniFile(folder + "/" + kSettingsOrganization + "/" + kSettingsApplication + ".ini");
    if (const auto found = values.find(kBaseUrlKey); found != values.end()) settings.baseUrl = found->second;
    if (const auto found = values.find(kTokenKey); found != values.end()) settings.token = found->second;
    if (const auto found = values.find(kApplicationIdKey); found != values.end()) settings.applicationId = found->second;
}

} // namespace

ServerSettings ReadServerSettings()
{
    ServerSettings settings;
    ReadScope("/etc/xdg", settings);
    ReadScope(UserConfigFolder(), settings);
    return settings;
}
