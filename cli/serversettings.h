#pragma once

#include <string>

#include "netserver/deviceregistry.h"

// Where the network server is, as the window finds it: the installation's settings file
// (netserver/baseUrl, netserver/token and netserver/applicationId in the system's
// /etc/xdg/lora-modem-configurator/configurator.ini, then the user's
// ~/.config/lora-modem-configurator/configurator.ini), then $LORA_MODEM_TOKEN (when not empty) for
// the token, url (when not empty) for the base URL and applicationId (when not empty) for the
// application. Never a token from an argument: other users see those. A base URL that is no
// http or https URL, or an application ID that is no positive number, is a UsageError.
NetServerAccess ServerAccess(const std::string &url, const std::string &applicationId = {});
