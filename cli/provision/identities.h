#pragma once

#include <string>
#include <vector>

#include "cli/configuration.h"

// One unit's own identity from UNITS.csv.
struct Identity {
    size_t line = 0;    // in the file, from 1 (the header)
    std::string devEui; // 16 upper-case hex digits: how the report names the unit
    std::string name;   // empty when the file gives none
    std::string serial; // the serial number printed into its label's code; empty when the file gives none
    // What the modem takes: lorawan.dev_eui, lorawan.app_key, lorawan.nwk_key and, where the file
    // gives them, lorawan.join_eui and lorawan.dev_addr.
    std::vector<ConfigValue> values;
};

constexpr const char *kIdentityColumns = "dev_eui,app_key,nwk_key[,join_eui][,dev_addr][,name][,serial]";

// Reads UNITS.csv: a header naming dev_eui, app_key and nwk_key, and optionally join_eui,
// dev_addr, name and serial, then one identity a line (blank lines are skipped; a byte-order mark before
// the header is too). A malformed line, a DevEUI or a name given twice refuses the whole file:
// UsageError "FILE:LINE: reason".
std::vector<Identity> LoadIdentities(const std::string &path);

// A DevEUI as identities hold it (16 upper-case hex digits), however it is written
// ("70b3-d57e-..."); text that is no DevEUI is given back as it is.
std::string NormalDevEui(const std::string &text);

// The identity's value of a parameter as text ("26011234"); empty when it has none.
std::string IdentityText(const Identity &identity, const std::string &parameter);

// The site's configuration with the identity's values in place of the site's.
Configuration WithIdentity(const Configuration &site, const Identity &identity);
