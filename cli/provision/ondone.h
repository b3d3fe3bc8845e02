#pragma once

#include <chrono>
#include <string>

// What a command run for each unit done learns of it, in its environment.
struct DoneUnit {
    std::string devEui;   // DEV_EUI
    std::string joinEui;  // JOIN_EUI
    std::string name;     // NAME: the device's name on the server (the identity's name, else its DevEUI)
    std::string port;     // PORT
    std::string about;    // ABOUT: the modem's about text
    std::string firmware; // FIRMWARE: the file flashed, empty when none
};

constexpr auto kOnDoneBound = std::chrono::seconds(60);

// Runs command with /bin/sh -c for a unit done (a label printer, a database insert). Its
// environment holds the unit's variables and only the station's PATH, HOME, USER, LOGNAME, LANG,
// LC_ALL, LC_CTYPE, TZ and TMPDIR: never a key, the token or anything else the station was
// given. Its standard output goes to the station's standard error, its input is empty; after
// kOnDoneBound it is stopped. Empty when it ended with status 0, else why not.
std::string RunOnDone(const std::string &command, const DoneUnit &unit);
