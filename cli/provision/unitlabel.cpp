/*
 * Builds a done unit's label: the text for its QR code, the lines printed under the code, and a
 * check that a serial suits the code.
 */
#include "cli/provision/unitlabel.h"

#include <algorithm>
#include <cctype>

std::string Tr005Text(const UnitLabel &label)
{
    // For example, serial "A-1" adds ":SA-1" after the profile ID; with no serial the text ends at
    // the profile ID.
    std::string text = "LW:D0:" + label.joinEui + ":" + label.devEui + ":" + label.profileId;
    if (!label.serial.empty()) text += ":S" + label.serial;
    return text;
}

std::vector<std::string> LabelLines(const UnitLabel &label)
{
    std::vector<std::string> lines = {"DevEUI " + label.devEui};
    if (!label.name.empty()) lines.push_back(label.name);
    if (!label.joinTime.empty()) lines.push_back("joined " + label.joinTime);
    return lines;
}

bool IsLabelSerial(const std::string &text)
{
    // Empty text is no serial. The cast to unsigned char keeps isdigit defined for bytes above
    // 127.
    return !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
        return std::isdigit(c) || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '/';
    });
}
