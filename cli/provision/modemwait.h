#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/keepsettings.h"
#include "cli/modemsession.h"

// How long a provisioning worker waits. A station without --once waits for the next modem
// and for a modem to be taken away as long as it runs.
constexpr auto kPollInterval = kNewFirmwarePoll;
constexpr auto kAppearBoundOnce = std::chrono::seconds(60); // --once: for the modem on a port
constexpr auto kRestartBound = kNewFirmwareBound;           // for new firmware to answer
constexpr int kSilentPollsGone = 3; // a modem is gone after this many polls without an answer

using WaitBound = std::optional<std::chrono::steady_clock::duration>; // nullopt: until Ctrl-C

// Whether the adapter that port names is plugged in: a device path leads to a node (a serial
// server's port counts as present: its server is asked).
bool AdapterPresent(const std::string &port);

// Waits for a modem to answer on port; the open session and its about text, or nullptr after
// bound, Ctrl-C or StopWaiting. presence, when given, hears AdapterPresent at the start and at
// each change.
std::unique_ptr<ModemSession> WaitForModem(const std::string &port, int address, LineHandling handling, WaitBound bound,
                                           std::string &about, const std::function<void(bool)> &presence = {});

// Waits for the modem of an open session to answer again; its about text, or nullopt after
// bound or Ctrl-C.
std::optional<std::string> WaitForAnswer(ModemSession &session, WaitBound bound);

// Ends every wait of this process at its next poll, as Ctrl-C does, while the units under way go
// on to their end: the station is to stop taking new units.
void StopWaiting();

// Returns once the modem has stopped answering (a missed answer or two do not count), its
// adapter has gone, or on Ctrl-C.
void WaitUntilGone(ModemSession &session);
