#pragma once

#include "cli/configuration.h"
#include "netserver/deviceregistry.h"

// Asks the network server, before any modem is touched, whether registering can work at all: the
// token (one device of the site's application's list), the application and the device profile.
// UsageError with what is wrong and where it is set.
void CheckServer(const NetServerAccess &server, const SiteServer &site);
