#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/configuration.h"
#include "device/modemaccess.h"

// A modem's settings carried across a firmware update: saved to a file before the download,
// written back and checked once the new firmware answers.

// How long new firmware may take to answer after a download, and how often it is asked.
constexpr auto kNewFirmwareBound = std::chrono::seconds(30);
constexpr auto kNewFirmwarePoll = std::chrono::milliseconds(500);

// $XDG_DATA_HOME/lora-modem-configurator/saved-settings, else the same below ~/.local/share.
std::string SavedSettingsFolder();

// Writes every setting the image holds, keys included, to a new file readable by its owner only
// in SavedSettingsFolder (made, readable by its owner only, when missing), named by the modem's
// DevEUI and the time: "70B3D57ED0001234-20261218T021500Z.toml". Two saves in the same second
// get files of their own. The path; CommandFailed with the reason when it cannot be written.
std::string SaveSettingsBeforeFlash(const tp_LORAMODEM &image);

// A key that the modem does not hold as saved after the write-back, and the modem's answer when
// it refused the write (empty when it took the write and still holds another value).
struct NotRestored {
    Difference difference;
    std::string refusal;
};

struct Restoration {
    std::vector<std::string> restored; // keys written back that read back as saved
    std::vector<NotRestored> notRestored;
};

// Reads every setting, writes back every key of saved that the modem does not hold, going on
// past a write the modem refuses, then reads everything back and compares. A failed read throws TModemError.
Restoration RestoreSettings(const ModemContext &modem, const Configuration &saved);

// "lorawan.class: A -> C (refused: Device error -8)" or without the refusal.
std::string NotRestoredLine(const NotRestored &key);

// "KEY, KEY": the keys that were not restored.
std::string NotRestoredKeys(const Restoration &restoration);

// What to run to try again by hand: "lora-modem apply FILE".
std::string ApplyByHand(const std::string &file);

// "the settings stay in FILE; apply them by hand: lora-modem apply FILE".
std::string SettingsStayIn(const std::string &file);
