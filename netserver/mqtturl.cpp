#include "netserver/mqtturl.h"

#include <charconv>
#include <utility>

bool ParseMqttUrl(const std::string &url, MqttEndpoint &endpoint, std::string &why)
{
    MqttEndpoint read;
    std::string rest;
    // 7 and 8 are the lengths of the two schemes; mqtts also sets the default port 8883.
    if (url.starts_with("mqtt://")) rest = url.substr(7);
    else if (url.starts_with("mqtts://")) {
        rest = url.substr(8);
        read.tls = true;
        read.port = 8883;
    } else {
        why = "an MQTT URL starts with mqtt:// or mqtts://";
        return false;
    }
    if (const size_t slash = rest.find('/'); slash != std::string::npos) {
        if (slash + 1 != rest.size()) {
            why = "an MQTT URL names no path";
            return false;
        }
        rest.pop_back();
    }
    // The last '@' splits, so any '@' before it stays part of the user.
    if (const size_t at = rest.rfind('@'); at != std::string::npos) {
        read.user = rest.substr(0, at);
        rest = rest.substr(at + 1);
        if (read.user.find(':') != std::string::npos) {
            why = "the password goes in the settings file or $LORA_MODEM_MQTT_PASSWORD, not in the URL";
            return false;
        }
    }
    // An IPv6 host stands in brackets: its colons are no port.
    const size_t hostEnd = rest.starts_with("[") ? rest.find(']') : 0;
    if (const size_t colon = rest.find(':', hostEnd == std::string::npos ? 0 : hostEnd); colon != std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        int number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        // from_chars must use up the whole text: "1884" passes, while "", "18x", "0" and "70000"
        // fail.
        if (port.empty() || error != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
            why = "not a port: " + port;
            return false;
        }
        read.port = number;
        rest = rest.substr(0, colon);
    }
    // "[::1]" becomes "::1".
    if (rest.size() > 2 && rest.front() == '[' && rest.back() == ']') rest = rest.substr(1, rest.size() - 2);
    if (rest.empty() || rest.find_first_of(" \t\r\n/?#@") != std::string::npos) {
        why = "an MQTT URL needs a host, as in mqtt://192.168.1.10:1883";
        return false;
    }
    read.host = rest;
    endpoint = std::move(read);
    return true;
}
