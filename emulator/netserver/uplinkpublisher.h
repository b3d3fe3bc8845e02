#pragma once

#include <string>

struct mosquitto;

namespace emu {

// A connection to an MQTT broker (mqtt://HOST[:PORT]) that publishes as the server's integration
// does, at QoS 0. Its network loop runs on a thread of its own.
class UplinkPublisher {
public:
    UplinkPublisher() = default;
    ~UplinkPublisher();
    UplinkPublisher(const UplinkPublisher &) = delete;
    UplinkPublisher &operator=(const UplinkPublisher &) = delete;

    // False with the reason when the URL is none or the broker cannot be reached.
    bool Connect(const std::string &url, std::string &why);
    bool Publish(const std::string &topic, const std::string &payload);

private:
    mosquitto *client = nullptr;
};

} // namespace emu
