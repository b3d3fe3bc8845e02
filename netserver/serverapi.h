#pragma once

#include <optional>
#include <string>

// The two generations of the network server's REST API. They share the paths of the device calls
// but spell members differently and ask for the application differently; each version's names
// stand side by side here so that callers only say which version they talk to.
enum class NetApi { Auto, V3, V4 };

// "auto", "v3" or "v4"; nullopt for anything else.
std::optional<NetApi> ParseNetApi(const std::string &text);
const char *NetApiName(NetApi api); // "auto", "v3", "v4"

struct ApiNames {
    const char *devEui;          // in a device, an activation and a device list entry
    const char *applicationId;   // in a device and as the device list's query parameter
    const char *deviceProfileId; // in a device
    const char *queueItem;       // the object of a downlink queue request
};
const ApiNames &NamesOf(NetApi api); // Auto has the names of v3

// An application ID as the version takes it: v3 a positive decimal number of at most 19 digits,
// v4 a UUID (8-4-4-4-12 hex digits).
bool IsApplicationIdFor(NetApi api, const std::string &text);
// What the version needs, for messages: "a positive number" or "a UUID such as ...".
std::string ApplicationIdNeeds(NetApi api);
