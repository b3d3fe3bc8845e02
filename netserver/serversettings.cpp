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
    const auto take = [&values](const char *key, std::string &value) {
        if (const auto found = values.find(key); found != values.end()) value = found->second;
    };
    take(kApplicationIdKey, settings.applicationId);
    take(kApiKey, settings.api);
    take(kMqttUrlKey, settings.mqttUrl);
    take(kMqttTopicKey, settings.mqttTopic);
    take(kMqttUserKey, settings.mqttUser);
    take(kMqttPasswordKey, settings.mqttPassword);
}

} // namespace

ServerSettings ReadServerSettings()
{
    ServerSettings settings;
    ReadScope("/etc/xdg", settings);
    ReadScope(UserConfigFolder(), settings);
    return settings;
}
