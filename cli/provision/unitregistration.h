#pragma once

#include <optional>
#include <string>

#include "cli/configuration.h"
#include "cli/provision/identities.h"
#include "cli/provision/ledger.h"
#include "netserver/deviceregistry.h"

// What a unit is registered with: the device, and its OTAA keys or its ABP session. Hex and the
// profile's UUID are in lower case, as the server gives them back.
struct UnitRegistration {
    NetDevice device;
    NetDeviceKeys keys;                      // OTAA
    std::optional<NetActivation> activation; // ABP, instead of the keys
};

// The unit of identity on the site's application and device profile: named by the identity's
// name, else its DevEUI; described by the modem's about text. abp asks for the session that
// ActivationFromModem makes of the identity, which then needs a DevAddr.
UnitRegistration RegistrationOf(const Identity &identity, const SiteServer &site, const std::string &about, bool abp);

// Creates the device on the server, gives it its keys or activates it, and reads both back.
// Empty when the server holds exactly what was sent; else why not. A DevEUI the server has
// already is "already registered" and is left as it is, unless resume: then it is the device of
// this unit's unfinished run, and is completed (keys or session set when absent, accepted when
// equal) instead. A device created by this call is deleted again when a later step fails, and
// the reason says "removed from the server", or that it stays there. A create the server refused
// created nothing: the reason says so, and the identity is worth keeping with its modem, so that a
// rerun (with a token that may write) finishes it there.
// A resumed unit whose device the server holds with other keys (a root_key changed since) keeps
// its identity with its modem as well: the device is its own.
struct RegistrationEnd {
    std::string failure;       // empty when the server holds exactly what was sent
    bool nothingLeft = false;  // the server holds nothing of the unit
    bool otherKeys = false;    // resumed: the unit's device is there, with other keys
};
RegistrationEnd RegisterUnit(const NetServerAccess &server, const UnitRegistration &unit, bool resume);

// Whether the server has the identity's device already: the server is the ledger that every
// report and station shares.
IdentityLook LookOnServer(const NetServerAccess &server, const Identity &identity);
