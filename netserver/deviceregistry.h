#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/bytes.h"
#include "netserver/registration.h"
#include "netserver/restrequest.h"
#include "netserver/serverapi.h"

// Where the network server is: its base URL (ending in "/api"; a "/" after it is dropped), the
// API token, the application whose devices a list asks for (empty: all, which only a global
// administrator's user token of v3 may ask), the bounds of every request and the server's API
// version (Auto is not resolved here: it is spoken as v3).
struct NetServerAccess {
    std::string baseUrl;
    std::string token;
    RestLimits limits;
    std::string applicationId{};
    NetApi api = NetApi::V3;
};

// How a registration call ended. status is the HTTP status (0 when none arrived), so that a
// caller can tell a device the server already has (409) or does not know (404; 401 to an API key
// that cannot see it). errorText says what failed, on which device, at which URL and why: the
// status and the server's own message, or the transport's failure. It never holds the token or a
// key.
struct RegistryResult {
    bool ok = false;
    long status = 0;
    std::string errorText{};     // empty when ok
    std::string serverMessage{}; // the server's own message, as sent
};

// Each call is one request with the same two headers as the window's calls ("Accept" and
// "Grpc-Metadata-Authorization"). Any 2xx status is success; redirects are not followed.
RegistryResult CreateDevice(const NetServerAccess &server, const NetDevice &device); // POST /devices
RegistryResult SetDeviceKeys(const NetServerAccess &server, const std::string &devEui,
                             const NetDeviceKeys &keys);                                // POST .../keys
RegistryResult ActivateDevice(const NetServerAccess &server, const NetActivation &activation); // POST .../activate
RegistryResult DeleteDevice(const NetServerAccess &server, const std::string &devEui);          // DELETE
// v4 only: forgets the DevNonces the device has used, so that a modem tested before may join again.
RegistryResult FlushDevNonces(const NetServerAccess &server, const std::string &devEui); // DELETE .../dev-nonces

// Queues a downlink; queued receives what the server answered about it (QueuedItemText). A 500 to
// this call or to SetDeviceKeys is followed by reading the device back: v4 answers a device it
// does not have with its database's foreign-key error.
RegistryResult QueueDownlink(const NetServerAccess &server, const std::string &devEui, const bytes &data,
                             bool confirmed, int fPort, std::string &queued);

// The read calls fill their output only on success.
RegistryResult ReadDevice(const NetServerAccess &server, const std::string &devEui, NetDevice &device);
RegistryResult ReadDeviceKeys(const NetServerAccess &server, const std::string &devEui, NetDeviceKeys &keys);
// activation is nullopt when the device has no session yet.
RegistryResult ReadActivation(const NetServerAccess &server, const std::string &devEui,
                              std::optional<NetActivation> &activation);

// Every device of server.applicationId (of the whole server when it is empty), page after page
// until the server's totalCount is reached.
struct NetDeviceListing {
    std::vector<std::string> devEuis;
    std::vector<std::string> names; // beside devEuis
};
RegistryResult ListDevices(const NetServerAccess &server, NetDeviceListing &listing);

// Whether a device call was refused because the server has no such device: 404 to a user's token;
// a v3 API key is told "not authorized" (401) about a device it cannot see, a missing one
// included; a v4 tenant key gets a 401 with an empty message.
bool DeviceNotFound(long status, const std::string &serverMessage);

// A refused call on one object, as the server answered it.
struct Refusal {
    const char *object; // "device", "application", "device profile"
    std::string id;
    bool write = false; // anything but a GET
    long status = 0;
    std::string serverMessage;
};

// What a write refused with 401 means on v4: a token whose rights do not cover it.
inline constexpr const char *kNotAllowedText =
    "the token is not allowed to do this (read-only key, another tenant's key, or a revoked token)";

// "the server answered <status>: <message>", the message made fit to show (secrets hidden). A 401
// without a message (v4's answer to whatever the token's rights do not cover) says for a write
// that the token is not allowed to do it, for a read that the object is not found or not allowed.
std::string RefusalText(const Refusal &refusal, const std::vector<std::string> &secrets);

// Whether reading the device back shows that the server has no such device.
bool DeviceMissing(const NetServerAccess &server, const std::string &devEui);
// "the server has no device <devEui>": what a queue or keys request refused with 500 means when
// the device cannot be read back (v4's database refuses the request's reference to it).
std::string NoDeviceText(const std::string &devEui);

// Reads that only say whether the server answers them: the first device of an application's list
// (which a wrong token cannot read), an application and a device profile.
RegistryResult ListApplicationDevices(const NetServerAccess &server, const std::string &applicationId);
RegistryResult ReadApplication(const NetServerAccess &server, const std::string &applicationId);
RegistryResult ReadDeviceProfile(const NetServerAccess &server, const std::string &deviceProfileId);
