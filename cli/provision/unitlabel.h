#pragma once

#include <string>
#include <vector>

// What a done unit's label carries. No key: a label is read by anyone holding the unit.
struct UnitLabel {
    std::string joinEui;   // 16 upper-case hex digits
    std::string devEui;    // 16 upper-case hex digits
    std::string profileId; // 8 upper-case hex digits: vendor ID and vendor profile ID
    std::string serial;    // empty: the unit has none
    std::string name;      // empty: none beside the DevEUI
    std::string joinTime;  // empty: the join was not verified
};

// The LoRa Alliance device identification string of the QR code:
// "LW:D0:<JoinEUI>:<DevEUI>:<ProfileID>", then ":S<serial>" when the unit has a serial.
std::string Tr005Text(const UnitLabel &label);

// The lines printed under the code: "DevEUI <DevEUI>", the name, "joined <time>"; a line whose
// field is empty is left out.
std::vector<std::string> LabelLines(const UnitLabel &label);

// True when text can follow the "S" of a label's serial element: A-Z, 0-9, '-', '.' and '/',
// which keep the whole string in the code's alphanumeric mode and never end the element early.
bool IsLabelSerial(const std::string &text);
