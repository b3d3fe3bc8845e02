#pragma once

#include <string>

#include "cli/modemsession.h"
#include "cli/provision/provisionplan.h"

enum class UnitEnd { Done, Failed, NoIdentityLeft, AlreadyDone };

// Provisions the modem that answers on session: flashes it when asked, takes the next free
// identity, writes the site's configuration with it, reads everything back and compares, and
// registers it when asked. A modem that holds the DevEUI of a unit the report has done is left
// alone: it is that unit, back on a port or seen again after a silence. Every attempt that takes an identity or flashes a modem has its
// lines in the report; the board shows each step.
UnitEnd ProvisionUnit(const ProvisionShared &shared, size_t port, ModemSession &session, const std::string &about);
