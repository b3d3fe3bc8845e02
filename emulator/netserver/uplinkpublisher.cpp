#include "emulator/netserver/uplinkpublisher.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace emu {

UplinkPublisher::~UplinkPublisher()
{
    // Nothing is torn down unless Connect created a client.
    if (!client) return;
    mosquitto_disconnect(client);
    mosquitto_loop_stop(client, false);
    mosquitto_destroy(client);
    mosquitto_lib_cleanup();
}

bool UplinkPublisher::Connect(const std::string &url, std::string &why)
{
    constexpr std::string_view kScheme = "mqtt://";
    if (!url.starts_with(kScheme)) {
        why = "the broker's URL must be mqtt://HOST[:PORT]";
        return false;
    }
    std::string host = url.substr(kScheme.size());
    if (!host.empty() && host.back() == '/') host.pop_back();
    int port = 1883;
    if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
        char *end = nullptr;
        const long number = std::strtol(host.c_str() + colon + 1, &end, 10);
        if (*end != '\0' || number < 1 || number > 65535) {
            why = "not a port: " + host.substr(colon + 1);
            return false;
        }
        port = static_cast<int>(number);
        host.resize(colon);
    }
    mosquitto_lib_init();
    client = mosquitto_new(nullptr, true, nullptr);
    if (!client) {
        why = "cannot start an MQTT client";
        return false;
    }
    // Keepalive is 30 seconds. A system error is reported by errno's text, and any other code by
    // mosquitto's own text.
    const int rc = mosquitto_connect(client, host.c_str(), port, 30);
    if (rc != MOSQ_ERR_SUCCESS) {
        why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
        return false;
    }
    if (mosquitto_loop_start(client) != MOSQ_ERR_SUCCESS) {
        why = "cannot start the MQTT network loop";
        return false;
    }
    return true;
}

bool UplinkPublisher::Publish(const std::string &topic, const std::string &payload)
{
    return client && mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                       payload.data(), 0, false) == MOSQ_ERR_SUCCESS;
}

} // namespace emu
