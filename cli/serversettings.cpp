#include "cli/serversettings.h"

#include <cstdlib>
#include <fstream>

namespace {

constexpr const char *kDefaultBaseUrl = "http://127.0.0.1:8080/api";
constexpr const char *kSettingsFile = "/lora-modem-configurator/configurator.ini";

std::string Trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    std::string trimmed = text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    // The window's settings library quotes a value that holds special characters.
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"')
        trimmed = trimmed.substr(1, trimmed.size() - 2);
    return trimmed;
}

// Takes baseUrl and token from the [netserver] section of an INI file, where it has them.
void ReadSettings(const std::string &path, NetServerAccess &server)
{
    std::ifstream file(path);
    std::string line;
    std::string section;
    while (std::getline(file, line)) {
        const std::string text = Trimmed(line);
        if (text.starts_with('[') && text.ends_with(']')) {
            section = text.substr(1, text.size() - 2);
            continue;
        }
        const size_t equals = text.find('=');
        if (section != "netserver" || equals == std::string::npos) continue;
        const std::string key = Trimmed(text.substr(0, equals));
        if (key == "baseUrl") server.baseUrl = Trimmed(text.substr(equals + 1));
        if (key == "token") server.token = Trimmed(text.substr(equals + 1));
    }
}

std::string UserConfigFolder()
{
    if (const char *folder = std::getenv("XDG_CONFIG_HOME"); folder && *folder) return folder;
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

} // namespace

NetServerAccess ServerAccess(const std::string &url)
{
    NetServerAccess server;
    server.baseUrl = kDefaultBaseUrl;
    ReadSettings(std::string("/etc/xdg") + kSettingsFile, server);
    ReadSettings(UserConfigFolder() + kSettingsFile, server);
    if (const char *token = std::getenv("LORA_MODEM_TOKEN"); token && *token) server.token = token;
    if (!url.empty()) server.baseUrl = url;
    return server;
}
