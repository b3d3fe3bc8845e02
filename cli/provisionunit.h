#pragma once

#include <string>

#include "cli/modemsession.h"
#include "cli/provisionplan.h"

enum class UnitEnd { Done, Failed, NoIdentityLeft };

// Provisions the modem that answers on session: flashes it when asked, takes the next free
// identity, writes the site's configuration with it, reads everything back and compares, and
// registers it when asked. Every attempt that takes an identity or flashes a modem has its
// lines in the report; the board shows each step.
UnitEnd ProvisionUnit(const ProvisionShared &shared, size_t port, ModemSession &session, const std::string &about);
