#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "netserver/eventrecords.h"
#include "netserver/mqttfollow.h"
#include "netserver/restrequest.h"

// How long one read of a device's uplinks from the broker listens once it is subscribed: the
// broker keeps no past uplinks, so the first may take up to firstWaitMs (the longest an event read
// over REST takes); then, as over REST, until silenceMs pass without one, yet at most
// afterFirstMs after the first.
struct UplinkWait {
    long firstWaitMs = kStreamTotalMs;
    long silenceMs = kStreamSilenceMs;
    long afterFirstMs = kStreamTotalMs;
};

struct UplinkCollection {
    MqttEnd end;                      // not ok: end.failure says why, naming the broker
    std::vector<EventRecord> uplinks; // the device's, in the order they arrived
    size_t notJson = 0;               // uplinks that were no JSON (kNotJsonUplinkText)
};

// Subscribes to access.topic and collects the uplinks of devEui until the wait is over.
UplinkCollection CollectUplinks(const MqttAccess &access, const std::string &devEui, const UplinkWait &wait = {});
