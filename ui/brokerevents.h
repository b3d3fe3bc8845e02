#pragma once

#include <string>
#include <vector>

#include "netserver/mqttfollow.h"
#include "ui/installsettings.h"

// The broker of the settings' MQTT integration, for one device's uplinks.
MqttAccess BrokerAccessOf(const InstallSettings &settings, const std::string &devEui);

// A device's uplinks read from the broker, for the events output as a read over REST fills it.
struct BrokerEvents {
    std::vector<std::string> lines; // in the order they are inserted at the top
    std::string status;             // "Request OK", "No events", or why the read failed
};

// Listens as CollectUplinks does. Lines that arrived before a failure are kept.
BrokerEvents ReadBrokerEvents(const MqttAccess &access, const std::string &devEui);
