#pragma once

#include <string>
#include <vector>

#include "link/rs485mode.h"

// Where the installation keeps the network server's base URL, token and application ID: an INI file in the
// system's folder, then the user's, which overrides it. The window reads the same files.
constexpr const char *kSettingsOrganization = "lora-modem-configurator";
constexpr const char *kSettingsApplication = "configurator";
constexpr const char *kBaseUrlKey = "netserver/baseUrl";
constexpr const char *kTokenKey = "netserver/token";
// Ports of serial servers to offer beside the local ones, comma-separated:
// remote=tcp://10.0.0.5:4001, rfc2217://cabinet-3:2217
constexpr const char *kRemotePortsKey = "ports/remote";
constexpr const char *kApplicationIdKey = "netserver/applicationId";
constexpr const char *kApiKey = "netserver/api";
constexpr const char *kMqttUrlKey = "netserver/mqtt";
constexpr const char *kMqttTopicKey = "netserver/mqtt_topic";
constexpr const char *kMqttUserKey = "netserver/mqtt_user";
constexpr const char *kMqttPasswordKey = "netserver/mqtt_password";
// The line's RS-485 mode: rs485 = keep | on | off, rts_on_send = high | low,
// delay_before_send_ms and delay_after_send_ms; an absent key leaves its part as it is.
constexpr const char *kRs485ModeKey = "line/rs485";
constexpr const char *kRtsOnSendKey = "line/rts_on_send";
constexpr const char *kDelayBeforeSendKey = "line/delay_before_send_ms";
constexpr const char *kDelayAfterSendKey = "line/delay_after_send_ms";
constexpr const char *kDefaultBaseUrl = "http://127.0.0.1:8080/api";

struct ServerSettings {
    std::string baseUrl = kDefaultBaseUrl;
    std::string token;
    std::vector<std::string> remotePorts;
    std::string applicationId; // empty: the device list asks for every device
    std::string api = "auto";  // "auto", "v3" or "v4", as written (checked by the reader)
    std::string mqttUrl;       // empty: no broker
    std::string mqttTopic;     // empty: the default topic
    std::string mqttUser;
    std::string mqttPassword;
    Rs485Texts rs485; // as written (checked where a port opens)
};

// The ports of a remote= value, blanks around each removed, empty ones left out.
std::vector<std::string> RemotePortList(const std::string &value);

// /etc/xdg/<organization>/<application>.ini, then the same name under $XDG_CONFIG_HOME (else
// ~/.config).
ServerSettings ReadServerSettings();
