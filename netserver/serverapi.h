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

// The token as the version takes it in "Grpc-Metadata-Authorization": v4 only after "Bearer ",
// which is added when missing; v3 takes it either way, so it goes as written.
std::string TokenFor(NetApi api, const std::string &token);

// What the events need on v4, which has no event stream over REST. option: how a command names
// the broker's URL besides the settings file ("--mqtt"), empty where only the file can.
std::string NoRestEventStreamText(const std::string &option = {});
