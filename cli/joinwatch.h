#pragma once

#include <functional>
#include <string>

#include "netserver/deviceregistry.h"
#include "netserver/joinwait.h"

// Watches one device's join: through the MQTT broker at mqttUrl, else the settings file's
// netserver/mqtt, else v3's REST event stream of the server that server() gives. A v4 server
// without a broker is a UsageError: v4 has no event stream over REST.
JoinOutcome WatchJoin(const std::string &mqttUrl, const std::function<NetServerAccess()> &server,
                      const JoinWatch &watch);
