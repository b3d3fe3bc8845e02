#pragma once

#include <string>
#include <vector>

// What the device list page does with the answer to the device list request.
struct DeviceListReading {
    bool replaceList = false;         // false: the list keeps its previous entries
    std::vector<std::string> devEuis; // the new entries in order; the first one gets selected
    std::string statusText;           // empty: the request's own status text stands
};

// Reads "totalCount" (a JSON number or a string of decimal digits) and the non-empty string
// members "devEUI" of the first totalCount entries of "result", never past the entries the
// answer holds. A totalCount of 0 or less keeps the list. An answer that is not JSON or has no
// usable totalCount keeps the list and says so in statusText; one that holds fewer entries than
// totalCount lists what it holds and says how many of how many.
DeviceListReading ReadDeviceList(const std::string &answerText);
