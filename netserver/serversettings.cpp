/*
 * Builds ServerSettings from the system INI file and then the user's, where every key found
 * overwrites what the earlier file set. A key absent from both files keeps its default from
 * ServerSettings. RemotePortList splits the comma-separated remote port value into trimmed
 * entries.
 */
#include "netserver/serversettings.h"

#include <cstdlib>
#include <map>

#include "netserver/inifile.h"
#include "netserver/urls.h"

namespace {

std::string UserConfigFolder()
{
    // An empty XDG_CONFIG_HOME counts as unset.
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config) return config;
    const char *home = std::getenv("HOME");
    // If HOME is unset, the folder becomes "/.config".
    return std::string(home ? home : "") + "/.config";
}

void ReadScope(const std::string &folder, ServerSettings &settings)
{
    const std::map<std::string, std::string> values =
        ReadIniFile(folder + "/" + kSettingsOrganization + "/" + kSettingsApplication + ".ini");
    // Only a key that is present overwrites, and a key written with an empty value does clear the
    // earlier one.
    if (const auto found = values.find(kBaseUrlKey); found != values.end()) settings.baseUrl = found->second;
    if (const auto found = values.find(kTokenKey); found != values.end()) settings.token = found->second;
    if (const auto found = values.find(kRemotePortsKey); found != values.end())
        settings.remotePorts = RemotePortList(found->second);
    const auto take = [&values](const char *key, std::string &value) {
        if (const auto found = values.find(key); found != values.end()) value = found->second;
    };
    take(kApplicationIdKey, settings.applicationId);
    take(kApiKey, settings.api);
    take(kMqttUrlKey, settings.mqttUrl);
    take(kMqttTopicKey, settings.mqttTopic);
    take(kMqttUserKey, settings.mqttUser);
    take(kMqttPasswordKey, settings.mqttPassword);
    take(kRs485ModeKey, settings.rs485.mode);
    take(kRtsOnSendKey, settings.rs485.rtsOnSend);
    take(kDelayBeforeSendKey, settings.rs485.delayBeforeSendMs);
    take(kDelayAfterSendKey, settings.rs485.delayAfterSendMs);
    // The server gives its UUIDs back in lower case with dashes, whatever it was sent.
    settings.applicationId = NormalUuid(settings.applicationId);
}

} // namespace

std::vector<std::string> RemotePortList(const std::string &value)
{
    std::vector<std::string> ports;
    size_t start = 0;
    // The "<=" lets the text after the last comma, and an empty value, take one pass; for example
    // "a,,b" gives "a" and "b", because the empty middle fails first < end.
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        const size_t first = value.find_first_not_of(" \t", start);
        // The end == 0 guard keeps end - 1 from wrapping when the value starts with a comma.
        const size_t last = value.find_last_not_of(" \t", end == 0 ? 0 : end - 1);
        if (first != std::string::npos && first < end && last >= first) ports.push_back(value.substr(first, last - first + 1));
        start = end + 1;
    }
    return ports;
}

ServerSettings ReadServerSettings()
{
    ServerSettings settings;
    // The user's scope is read second so that its values win.
    ReadScope("/etc/xdg", settings);
    ReadScope(UserConfigFolder(), settings);
    return settings;
}
