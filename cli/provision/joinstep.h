#pragma once

#include <string>

#include "cli/modemsession.h"
#include "cli/provision/provisionplan.h"

// How a unit's join went: joined, and what the server said ("joined TIME rssi=R snr=S
// dev_addr=A"), or why not (the server's own words, "did not join within N s", a failed restart).
struct JoinCheck {
    bool joined = false;
    std::string text;
    std::string time; // joined: the join's time, as text has it
};

// Follows the unit's events, restarts its modem, and waits within the plan's bound for its join
// (OTAA) or its first uplink (abp). flush first forgets the DevNonces the server has seen from the
// device, which only v4 can do.
JoinCheck CheckJoin(ModemSession &session, const ProvisionPlan &plan, const std::string &devEui, bool abp, bool flush);
