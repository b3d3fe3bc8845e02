#pragma once

#include <functional>
#include <string>

#include <optional>

#include "netserver/deviceregistry.h"
#include "netserver/mqttfollow.h"

// Where the network server is, as the window finds it: the installation's settings file
// (netserver/baseUrl, netserver/token, netserver/applicationId and netserver/api in the system's
// /etc/xdg/lora-modem-configurator/configurator.ini, then the user's
// ~/.config/lora-modem-configurator/configurator.ini), then $LORA_MODEM_TOKEN (when not empty) for
// the token, url, applicationId and api (each when not empty) for the rest. Never a token from an
// argument: other users see those. A base URL that is no http or https URL, an API version other
// than auto, v3 or v4, or an application ID that the server's version does not take is a
// UsageError. An API version "auto" is asked of the server once (tell hears which it found); a
// server that cannot be asked is a CommandFailed.
NetServerAccess ServerAccess(const std::string &url, const std::string &applicationId = {},
                             const std::string &api = {},
                             const std::function<void(const std::string &)> &tell = {});

// The MQTT broker of the server's integration for one device's uplinks: url (when not empty),
// else netserver/mqtt of the settings files; nullopt when neither names one. The user and topic
// come from netserver/mqtt_user and netserver/mqtt_topic, the password from
// $LORA_MODEM_MQTT_PASSWORD (when not empty), else netserver/mqtt_password. A URL that is no
// mqtt:// or mqtts:// URL, or holds a password, is a UsageError.
std::optional<MqttAccess> BrokerAccess(const std::string &url, const std::string &devEui);
