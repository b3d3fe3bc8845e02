#pragma once

#include <string>

// Host, port and TLS of an MQTT URL; false with the reason when it is none (or holds a password).
struct MqttEndpoint {
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string user; // "user@" before the host, when given
};
bool ParseMqttUrl(const std::string &url, MqttEndpoint &endpoint, std::string &why);
