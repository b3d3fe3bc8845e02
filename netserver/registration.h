#pragma once

#include <cstdint>
#include <string>

// A device as the network server registers it. Hex texts go to the server as given; the server
// gives them back in lower case.
struct NetDevice {
    std::string devEui; // 16 hex digits
    std::string name;
    std::string applicationId;   // decimal: the server's 64-bit ids travel as JSON strings
    std::string deviceProfileId; // a UUID
    std::string description;

    bool operator==(const NetDevice &) const = default;
};

// The root keys of an over-the-air activated device, 32 hex digits each.
struct NetDeviceKeys {
    std::string nwkKey;
    std::string appKey;

    bool operator==(const NetDeviceKeys &) const = default;
};

// The session of a device activated by personalisation (ABP).
struct NetActivation {
    std::string devEui;
    std::string devAddr;     // 8 hex digits
    std::string appSKey;     // the session keys, 32 hex digits each
    std::string nwkSEncKey;
    std::string sNwkSIntKey;
    std::string fNwkSIntKey;
    uint32_t fCntUp = 0;
    uint32_t nFCntDown = 0;
    uint32_t aFCntDown = 0;

    bool operator==(const NetActivation &) const = default;
};

// The modem keeps two keys and uses them as the session keys when it is personalised: its
// AppKey as the application session key and its NwkKey as the one network session key of
// LoRaWAN 1.0, which the server holds three times over (nwkSEncKey, sNwkSIntKey, fNwkSIntKey).
// A fresh session starts with every frame counter at 0.
//   modem DevEUI -> devEUI, DevAddr -> devAddr, AppKey -> appSKey,
//   NwkKey -> nwkSEncKey, sNwkSIntKey and fNwkSIntKey
NetActivation ActivationFromModem(const std::string &devEui, const std::string &devAddr,
                                  const std::string &appKey, const std::string &nwkKey);
