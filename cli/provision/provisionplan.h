#pragma once

#include <string>
#include <vector>

#include "cli/configuration.h"
#include "cli/modemsession.h"
#include "cli/provision/identities.h"
#include "cli/provision/ledger.h"
#include "cli/provision/statusboard.h"
#include "firmware/flashfile.h"
#include "netserver/deviceregistry.h"

// Everything a provisioning run does to each unit, checked before any modem is touched.
struct ProvisionPlan {
    Configuration site;
    std::vector<Identity> identities;
    std::string firmwareFile; // empty: no flashing
    FlashRows firmwareRows;
    bool registerUnits = false;
    NetServerAccess server;
    bool once = false;
    std::string onDone; // a command run for each unit done; empty: none
    std::string labels; // the folder of each done unit's label files; empty: no labels
    double verifyJoinSeconds = 0; // after registering, restart the modem and wait this long for its join; 0: not
    bool retest = false;          // a unit done already is run again for its join only
    int address = -1; // the MODBUS address a fresh modem answers; -1: the kernel's default
    LineHandling line; // --answer-wait, --retries and --echo (else the site file's [line] echo)
};

// What the workers of one run share.
struct ProvisionShared {
    const ProvisionPlan &plan;
    Ledger &ledger;
    StatusBoard &board;
};
