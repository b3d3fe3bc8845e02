#pragma once

#include <string>

#include "netserver/deviceregistry.h"

// Where the network server is, as the window finds it: the installation's settings file
// (netserver/baseUrl and netserver/token in the system's
// /etc/xdg/lora-modem-configurator/configurator.ini, then the user's
// ~/.config/lora-modem-configurator/configurator.ini), then $LORA_MODEM_TOKEN (when not empty) for the token and
// url, when not empty, for the base URL. Never a token from an argument: other users see those.
NetServerAccess ServerAccess(const std::string &url);
