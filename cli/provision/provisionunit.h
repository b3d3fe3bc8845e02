#pragma once

#include <string>

#include "cli/modemsession.h"
#include "cli/provision/provisionplan.h"

enum class UnitEnd { Done, Failed, NoIdentityLeft, AlreadyDone, ReportReplaced };

// Provisions the modem that answers on session: flashes it when asked, takes the next free
// identity (with --register, one the server does not have), writes the site's configuration with
// it, reads everything back and compares, and registers it when asked. A modem that holds the
// whole identity of a unit the report has done is left alone: it is that unit, back on a port or
// seen again after a silence; one that holds only its DevEUI fails without a write. Every attempt
// that takes an identity or flashes a modem has its lines in the report; the board shows each
// step. Once the report was replaced, no identity is taken. The report names the port as the
// station was given it (portName), whatever the adapter is called now.
UnitEnd ProvisionUnit(const ProvisionShared &shared, size_t port, const std::string &portName, ModemSession &session,
                      const std::string &about);
