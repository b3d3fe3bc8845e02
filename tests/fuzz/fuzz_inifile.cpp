// The installation's settings file with any contents, as the user's configurator.ini. Its values
// are written again as an INI file and must read back as the same; the settings taken from it are
// the file's values, and the access built on them is either well formed or refused with a message
// fit for a terminal that does not give the token away.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/serversettings.h"
#include "netserver/inifile.h"
#include "netserver/serversettings.h"
#include "netserver/baseurl.h"
#include "netserver/urls.h"
#include "tests/fuzz/require.h"
#include "tests/fuzz/runfolder.h"

namespace {

using Values = std::map<std::string, std::string>;

bool IsTrimmed(const std::string &text)
{
    return text.empty() || (text.find_first_of(" \t\r") != 0 && text.find_last_of(" \t\r") != text.size() - 1);
}

std::string Quoted(const std::string &value)
{
    std::string text = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

// The values as "[section]" and "key=value" lines, each under the section before its last "/".
// Only the values whose key a line can hold again are written.
Values WriteAgain(const Values &values, std::string &text)
{
    Values written;
    for (const auto &[name, value] : values) {
        const size_t slash = name.rfind('/');
        Require(slash != std::string::npos, "a key is read with its section");
        const std::string section = name.substr(0, slash);
        const std::string key = name.substr(slash + 1);
        if (!IsTrimmed(section) || !IsTrimmed(key) || key.starts_with(";") || key.starts_with("#")) continue;
        text += "[" + section + "]\n" + key + "=" + Quoted(value) + "\n";
        written.emplace(name, value);
    }
    return written;
}

// The user's settings file of this run, under a $XDG_CONFIG_HOME of its own.
const std::string &SettingsFile()
{
    static const std::string name = [] {
        const std::string folder = Folder().Path("config");
        std::filesystem::create_directories(folder + "/" + kSettingsOrganization);
        Require(::setenv("XDG_CONFIG_HOME", folder.c_str(), 1) == 0, "the settings folder can be chosen");
        ::unsetenv("LORA_MODEM_TOKEN");
        return std::string("config/") + kSettingsOrganization + "/" + kSettingsApplication + ".ini";
    }();
    return name;
}

std::string ValueOr(const Values &values, const char *key, const std::string &otherwise)
{
    const auto found = values.find(key);
    return found == values.end() ? otherwise : found->second;
}

// The remote ports of a value: each a trimmed, non-empty part between commas, and the same list
// again once joined with commas.
void CheckRemotePorts(const std::vector<std::string> &ports, const std::string &value)
{
    std::string joined;
    for (const std::string &port : ports) {
        Require(!port.empty() && port.find(',') == std::string::npos, "a port is a part between commas");
        Require(port.find_first_of(" \t") != 0 && port.find_last_of(" \t") != port.size() - 1, "a port has no blanks around it");
        Require(value.find(port) != std::string::npos, "a port is in the value");
        joined += (joined.empty() ? "" : ",") + port;
    }
    Require(RemotePortList(joined) == ports, "ports joined with commas are the same ports");
}

void CheckAccess(const Values &values)
{
    // Only where the system's settings cannot take a part.
    if (std::filesystem::exists(std::string("/etc/xdg/") + kSettingsOrganization)) return;
    const ServerSettings settings = ReadServerSettings();
    Require(settings.baseUrl == ValueOr(values, kBaseUrlKey, kDefaultBaseUrl), "the base URL is the file's");
    Require(settings.token == ValueOr(values, kTokenKey, ""), "the token is the file's");
    Require(settings.applicationId == ValueOr(values, kApplicationIdKey, ""), "the application is the file's");
    Require(settings.remotePorts == RemotePortList(ValueOr(values, kRemotePortsKey, "")), "the remote ports are the file's");
    CheckRemotePorts(settings.remotePorts, ValueOr(values, kRemotePortsKey, ""));
    try {
        // A version given, so that no server is asked which it is.
        const NetServerAccess access = ServerAccess("", "", "v3");
        Require(access.baseUrl == settings.baseUrl && IsWellFormedBaseUrl(access.baseUrl), "an access taken has a well-formed URL");
        Require(access.token == settings.token, "an access taken has the file's token");
    } catch (const UsageError &refusal) {
        const std::string message = refusal.what();
        for (unsigned char c : message) Require(c >= 0x20 && c != 0x7F, "a refusal holds no control characters");
        const bool telling = settings.token.size() >= 8 && message.find(settings.token) != std::string::npos &&
                             settings.baseUrl.find(settings.token) == std::string::npos &&
                             settings.applicationId.find(settings.token) == std::string::npos;
        Require(!telling, "a refusal does not show the token");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = Folder().Write(SettingsFile(), std::string(reinterpret_cast<const char *>(data), size));
    const Values values = ReadIniFile(path);
    for (const auto &[name, value] : values)
        Require(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos, "a value keeps to its line");

    std::string text;
    const Values written = WriteAgain(values, text);
    Require(ReadIniFile(Folder().Write("again.ini", text)) == written, "values written again read as the same");

    CheckAccess(values);
    return 0;
}
