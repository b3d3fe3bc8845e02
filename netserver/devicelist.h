#pragma once

#include <string>
#include <vector>

#include "netserver/serverapi.h"

// What the device list page does with the answer to the device list request.
struct DeviceListReading {
    bool replaceList = false;         // false: the list keeps its previous entries
    std::vector<std::string> devEuis; // the new entries in order; the first one gets selected
    std::vector<std::string> names;   // the name of each of devEuis, "" when it has none
    long long totalCount = 0;         // how many devices the server has for the request
    size_t entries = 0;               // how many entries this answer holds (a page of them)
    std::string statusText;           // empty: the request's own status text stands
};

// Reads "totalCount" (a JSON number or a string of decimal digits) and the non-empty string
// members "devEUI" (v4 "devEui") of the first totalCount entries of "result", never past the entries the
// answer holds. A totalCount of 0 or less keeps the list. An answer that is not JSON or has no
// usable totalCount keeps the list and says so in statusText; one that holds fewer entries than
// totalCount lists what it holds and says how many of how many.
DeviceListReading ReadDeviceList(const std::string &answerText, NetApi api = NetApi::V3);

// The server lists all its devices only to a global administrator's user token; to an API key it
// answers 500 "subject must be user": such a token lists the devices of one application only.
bool RefusedForApiKey(long status, const std::string &serverMessage);
