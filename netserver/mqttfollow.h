#pragma once

#include <functional>
#include <string>

#include "netserver/mqtturl.h"
#include "netserver/restrequest.h"

// Where the network server's MQTT integration publishes: mqtt://HOST[:PORT] (1883) or
// mqtts://HOST[:PORT] (8883, verified against the system's certificate authorities), the user
// name and password (never in the URL), and the topic filter to subscribe to.
struct MqttAccess {
    std::string url;
    std::string user;
    std::string password;
    std::string topic;
};

// The default topic of both server versions for one device's uplinks, the DevEUI in lower case.
// A topic given in the settings replaces it; "{devEui}" in it stands for the DevEUI.
std::string UplinkTopic(const std::string &devEui, const std::string &configured = {});

// The broker password: $LORA_MODEM_MQTT_PASSWORD when set and not empty, else the configured one.
std::string MqttPassword(const std::string &configured);

// How a subscription ended: ok when keepGoing ended it; else why, naming the broker's URL.
struct MqttEnd {
    bool ok = false;
    std::string failure;
};

// Connects, subscribes to access.topic and hands each message to onMessage until keepGoing
// (asked at least every 100 ms) says no, the broker refuses or the connection ends. onSubscribed,
// when set, hears once that the broker has granted the subscription. A broker that has not
// granted it within connectTimeoutMs, its name looked up included, is a failure.
MqttEnd FollowMqtt(const MqttAccess &access,
                   const std::function<void(const std::string &topic, const std::string &payload)> &onMessage,
                   const std::function<bool()> &keepGoing, const std::function<void()> &onSubscribed = {},
                   long connectTimeoutMs = kConnectTimeoutMs);
