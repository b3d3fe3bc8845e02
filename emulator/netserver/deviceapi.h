#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/netserver/httpwire.h"

namespace emu {

inline constexpr const char *kDemoProfileId = "6b7e8f60-2b4c-4d3e-9f10-1a2b3c4d5e6f";
// v4 gives applications UUIDs: the demo application "1" is this one there.
inline constexpr const char *kDemoApplicationUuid = "52f14cd4-c6f1-4fbd-8f87-4025e1d49242";
// The v4 tenant the demo application belongs to.
inline constexpr const char *kDemoTenantId = "9d0e5a1c-3f27-4b8e-a6d4-70c2e81b5f39";

// Which server answers: v3's REST gateway, or v4's REST proxy with its other member names, its
// application-bound device list, its errors without "error" and its /api/tenants. v4's shapes
// follow its public API definitions (api/proto/api/device.proto, application.proto,
// device_profile.proto, tenant.proto, as chirpstack-rest-api maps them to JSON) and its server's
// error mapping (a database unique violation becomes an internal error, 500).
enum class ApiVersion { V3, V4 };

// The server keeps this many past events of a device and replays them to a new stream.
inline constexpr size_t kStoredEvents = 10;

// Root keys of an over-the-air activated device, lower-case hex.
struct EmuKeys {
    std::string nwkKey;
    std::string appKey;
};

// The session of a personalised device; hex in lower case.
struct EmuActivation {
    std::string devAddr;
    std::string appSKey;
    std::string nwkSEncKey;
    std::string sNwkSIntKey;
    std::string fNwkSIntKey;
    uint64_t fCntUp = 0;
    uint64_t nFCntDown = 0;
    uint64_t aFCntDown = 0;
};

struct EmuDevice {
    std::string devEui; // lower-case hex, as the server lists it
    std::string name;   // unique within its application
    std::vector<std::string> events; // the stored events, oldest first, one {"result":{...}} object each
    std::string applicationId = "1";
    std::string deviceProfileId = kDemoProfileId; // lower case, as the server gives it
    std::string description{};
    std::optional<EmuKeys> keys{};
    std::optional<EmuActivation> activation{};
};

// Whose token the requests carry. The server lists every device only to a global administrator's
// user token; an API key (an installer's, an administrator's key included) must name the
// application, and is told "not authorized" about a device it cannot see, one that does not
// exist included.
enum class TokenKind { AdminUser, ApiKey };

// The server's answer to a failed call: a gRPC status (2 unknown, 3 invalid argument, 5 not
// found, 6 already exists, 13 internal, 16 unauthenticated, ...) in a JSON body; v4's has no
// "error" member.
HttpAnswer ErrorAnswer(int status, int grpcCode, const std::string &message, ApiVersion version = ApiVersion::V3);

// What v3's gateway answers a path it has no route for: a plain-text 404.
HttpAnswer NoRoute();

// Event stream objects as the server sends them: {"result":{"type","payloadJSON","publishedAt",
// "streamID"}}, the event's details a JSON text inside the string "payloadJSON", with 64-bit ids
// as strings and bytes (devEUI, gatewayID, data) in base64. data: base64, "" for no bytes. A
// gateway gives a time only when it has GPS: gatewayTime, else null.
std::string UplinkEvent(const std::string &devEui, const std::string &publishedAt, const std::string &data,
                        unsigned fCnt, const std::optional<std::string> &gatewayTime = std::nullopt);
std::string ErrorEvent(const std::string &devEui, const std::string &publishedAt, const std::string &error);
std::string JoinEvent(const std::string &devEui, const std::string &publishedAt);

std::string Lower(std::string text);

// Two devices with a few events each, for the demo.
std::vector<EmuDevice> DemoDevices();

// The calls of the REST API: device list, downlink queue and event stream, and registration:
// create (409 for a DevEUI it has or a name its application has), read and delete a device, set
// and read its OTAA keys (409 when it has keys), activate it by personalisation and read the
// activation. Every request must carry the token in "Grpc-Metadata-Authorization" (an empty
// token included), else 401. A path holding "//" is redirected (301) to its clean form. A
// malformed body is 400. Registered devices join the device list.
class DeviceApi {
public:
    DeviceApi(std::string token, std::vector<EmuDevice> devices, TokenKind kind = TokenKind::AdminUser,
              ApiVersion version = ApiVersion::V3);
    ApiVersion Version() const { return version; }

    // An event stream's answer holds the stored events; streamDevEui then names its device.
    HttpAnswer Answer(const RecordedRequest &request, std::string *streamDevEui = nullptr);

    // Stores an event of a device, dropping the oldest beyond kStoredEvents. False for a device
    // the server does not have.
    bool StoreEvent(const std::string &devEui, const std::string &event);

    // The applications and device profiles the server has, besides application 1 and the
    // demo's profile.
    void AddApplication(const std::string &id);
    void AddDeviceProfile(const std::string &id);

private:
    using DeviceCall = HttpAnswer (DeviceApi::*)(EmuDevice &device, const std::string &body);
    struct Route {
        const char *method;
        const char *call; // the path after the DevEUI: "", "/keys", ...
        DeviceCall answer;
    };
    static const Route kRoutes[];

    HttpAnswer DeviceList(const std::string &query) const;
    HttpAnswer Enqueue(EmuDevice &device, const std::string &body);
    HttpAnswer Events(EmuDevice &device, const std::string &body);
    HttpAnswer UnknownObject(const std::string &id) const;
    HttpAnswer Fail(int status, int grpcCode, const std::string &message) const;
    HttpAnswer Tenants() const;
    bool V4() const { return version == ApiVersion::V4; }
    const char *Name(const char *v3, const char *v4) const { return V4() ? v4 : v3; }

    // Registration (registrationcalls.cpp)
    HttpAnswer Create(const std::string &body);
    HttpAnswer CreateV4(const nlohmann::ordered_json *device);
    HttpAnswer Get(EmuDevice &device, const std::string &body);
    HttpAnswer Delete(EmuDevice &device, const std::string &body);
    HttpAnswer SetKeys(EmuDevice &device, const std::string &body);
    HttpAnswer GetKeys(EmuDevice &device, const std::string &body);
    HttpAnswer Activate(EmuDevice &device, const std::string &body);
    HttpAnswer GetActivation(EmuDevice &device, const std::string &body);

    EmuDevice *Find(const std::string &devEui);

    // GET /api/applications/{id} and /api/device-profiles/{id} (cataloguecalls.cpp); nullopt for
    // other paths.
    std::optional<HttpAnswer> Catalogue(const std::string &method, const std::string &path) const;

    std::string token;
    std::vector<EmuDevice> devices;
    TokenKind kind;
    ApiVersion version;
    std::map<std::string, unsigned> nextFCnt;
    unsigned queued = 0; // v4 queue items are numbered into their UUIDs
    std::set<std::string> applications;
    std::set<std::string> deviceProfiles{kDemoProfileId};
};

} // namespace emu
