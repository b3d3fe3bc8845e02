#pragma once

#include <string>

#include "netserver/registration.h"

// Request bodies of the registration calls, written without blanks, members in this order:
// {"device":{"devEUI","name","applicationID","deviceProfileID","description"}}
// {"deviceKeys":{"nwkKey","appKey"}}
// {"deviceActivation":{"devEUI","devAddr","appSKey","nwkSEncKey","sNwkSIntKey","fNwkSIntKey",
//                      "fCntUp","nFCntDown","aFCntDown"}}
std::string BuildDeviceBody(const NetDevice &device);
std::string BuildKeysBody(const NetDeviceKeys &keys);
std::string BuildActivationBody(const NetActivation &activation);

// Answers of the read calls. False when the answer is not JSON or lacks a member; the server's
// other members are ignored. An id may come as a JSON string or number.
bool ReadDeviceAnswer(const std::string &answer, NetDevice &device);
bool ReadKeysAnswer(const std::string &answer, NetDeviceKeys &keys);
bool ReadActivationAnswer(const std::string &answer, NetActivation &activation);

// The "message" of the server's error answer, else its "error"; empty when it has neither.
std::string ServerErrorMessage(const std::string &answer);
