#pragma once

#include <string>

#include "netserver/registration.h"
#include "netserver/serverapi.h"

// Request bodies of the registration calls, written without blanks, members in this order:
// v3 {"device":{"devEUI","name","applicationID","deviceProfileID","description"}}
// v4 {"device":{"devEui","name","description","applicationId","deviceProfileId"}}
// both {"deviceKeys":{"nwkKey","appKey"}}
// {"deviceActivation":{"devEUI" (v4 "devEui"),"devAddr","appSKey","nwkSEncKey","sNwkSIntKey",
//                      "fNwkSIntKey","fCntUp","nFCntDown","aFCntDown"}}
std::string BuildDeviceBody(const NetDevice &device, NetApi api = NetApi::V3);
std::string BuildKeysBody(const NetDeviceKeys &keys);
std::string BuildActivationBody(const NetActivation &activation, NetApi api = NetApi::V3);

// Answers of the read calls. False when the answer is not JSON or lacks a member; the server's
// other members are ignored. An id may come as a JSON string or number.
bool ReadDeviceAnswer(const std::string &answer, NetDevice &device, NetApi api = NetApi::V3);
bool ReadKeysAnswer(const std::string &answer, NetDeviceKeys &keys, NetApi api = NetApi::V3);
bool ReadActivationAnswer(const std::string &answer, NetActivation &activation, NetApi api = NetApi::V3);
// The answer of v4 for a device without a session: a JSON object whose "deviceActivation" is null
// or left out (200, not 404).
bool HoldsNoActivation(const std::string &answer);

// The "message" of the server's error answer, else its "error"; empty when it has neither.
std::string ServerErrorMessage(const std::string &answer);
