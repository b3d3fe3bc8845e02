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
#include "link/bytes.h"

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
    std::set<std::pair<std::string, uint16_t>> devNonces{}; // join EUI (hex) and DevNonce of each join
};

// What the server makes of a frame a gateway forwarded.
struct AirVerdict {
    enum Kind {
        Unheard,          // not a frame of a device the server can take: dropped without a word
        Joined,           // a join request that passed every check
        Uplink,           // a data uplink of an activated device whose MIC verifies
        JoinMicInvalid,   // a join request whose MIC does not verify with the device's nwkKey
        DevNonceUsed,     // a join request with a DevNonce the device has used before
        UplinkMicInvalid, // a data uplink to a known DevAddr whose MIC does not verify
    } kind = Unheard;
    EmuDevice device;     // the device it is from, as it was when the frame came
    std::string devAddr;  // hex: given by the join, or the uplink's
    std::string joinEui;  // hex, of a join request
    uint16_t devNonce = 0;
    uint32_t fCnt = 0;    // of an uplink
    unsigned fPort = 0;
    bytes data;           // an uplink's FRMPayload, decrypted
};

// Whose token the requests carry. v3 lists every device only to a global administrator's user
// token; an API key (an installer's, an administrator's key included) must name the application,
// and is told "not authorized" about a device it cannot see, one that does not exist included.
// v4's API keys belong to a tenant and see only its applications, devices and profiles; a
// read-only key may read them but not write; a revoked key decodes but matches no key any more.
// v4 answers every request the token's rights do not cover with 401 and an empty message.
enum class TokenKind { AdminUser, ApiKey, ReadOnlyKey, OtherTenantKey, RevokedKey };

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
// The same uplink as v3's MQTT integration publishes it with its json marshaler: the event's
// details alone (what "payloadJSON" holds), publishedAt included.
std::string V3JsonUplink(const std::string &devEui, const std::string &publishedAt, const std::string &data,
                         unsigned fCnt, const std::optional<std::string> &gatewayTime = std::nullopt);
std::string ErrorEvent(const std::string &devEui, const std::string &publishedAt, const std::string &error);
std::string JoinEvent(const std::string &devEui, const std::string &publishedAt);

// A device's frame as a gateway heard it, for the events of the air: the device's application
// and name, its DevAddr (hex) and the gateway's RSSI and SNR.
struct Heard {
    std::string applicationId;
    std::string deviceName;
    std::string devAddr;
    int rssi = 0;
    double snr = 0;
};
std::string AirJoinEvent(const std::string &devEui, const std::string &publishedAt, const Heard &heard);
std::string AirUplinkEvent(const std::string &devEui, const std::string &publishedAt, const std::string &data,
                           unsigned fCnt, unsigned fPort, const Heard &heard);
// type: v3's ErrorType name (OTAA, UPLINK_MIC, ...); fCnt 0 when the error has no frame counter.
std::string AirErrorEvent(const std::string &devEui, const std::string &publishedAt, const std::string &type,
                          const std::string &error, unsigned fCnt, const Heard &heard);
// The event's details, what "payloadJSON" holds: also what v3's json marshaler publishes.
std::string StreamEventPayload(const std::string &event);

std::string Lower(std::string text);

// Two devices with a few events each, for the demo.
std::vector<EmuDevice> DemoDevices();

// The calls of the REST API: device list, downlink queue and event stream, and registration:
// create, read and delete a device, set and read its OTAA keys, activate it by personalisation
// and read the activation. Every request must carry a token the server knows in
// "Grpc-Metadata-Authorization", else 401. A path holding "//" is redirected (301) to its clean
// form. Registered devices join the device list. Each version's answers, with the checks that
// version makes and the words it answers with, are in a file of their own: deviceapi_v3.cpp and
// deviceapi_v4.cpp.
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

    // Checks a frame heard on the air as the server does (deviceapi_air.cpp): a join request
    // against the registered device, its nwkKey and its used DevNonces, which then take this one;
    // a data uplink against the activated devices' DevAddr and fNwkSIntKey.
    AirVerdict Hear(const bytes &phyPayload);

    // The applications and device profiles the server has, besides the demo application and
    // profile; a v4 application belongs to tenant (the demo tenant when empty).
    void AddApplication(const std::string &id, const std::string &tenant = {});
    void AddDeviceProfile(const std::string &id);
    // One more token the server takes, of the kind given.
    void AddToken(const std::string &token, TokenKind kind);

private:
    using DeviceCall = HttpAnswer (DeviceApi::*)(EmuDevice *device, const std::string &devEui, const std::string &body);
    struct Route {
        const char *method;
        const char *call; // the path after the DevEUI: "", "/keys", ...
        DeviceCall answer;
    };
    static const Route kV3Routes[];
    static const Route kV4Routes[];

    HttpAnswer Fail(int status, int grpcCode, const std::string &message) const;
    EmuDevice *Find(const std::string &devEui);
    const std::string *TenantOf(const std::string &applicationId) const;

    // v3 (deviceapi_v3.cpp). Refused*: the answer to a token the version does not take; else the
    // token's kind becomes the caller's.
    std::optional<HttpAnswer> RefusedV3(const std::string *authorization);
    HttpAnswer UnknownV3() const;
    HttpAnswer ListV3(const std::string &query) const;
    HttpAnswer CreateV3(const std::string &body);
    HttpAnswer GetV3(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer DeleteV3(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer SetKeysV3(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer GetKeysV3(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer ActivateV3(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer GetActivationV3(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer EnqueueV3(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer EventsV3(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer CatalogueV3(const std::string &method, const std::string &path) const;

    // v4 (deviceapi_v4.cpp)
    std::optional<HttpAnswer> RefusedV4(const std::string *authorization);
    bool SeesDeviceV4(const EmuDevice *device, bool write) const;
    bool SeesApplicationV4(const std::string &applicationId, bool write) const;
    HttpAnswer TenantsV4() const;
    HttpAnswer ListV4(const std::string &query) const;
    HttpAnswer CreateV4(const std::string &body);
    HttpAnswer GetV4(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer DeleteV4(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer SetKeysV4(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer GetKeysV4(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer ActivateV4(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer GetActivationV4(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer EnqueueV4(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer FlushDevNoncesV4(EmuDevice *device, const std::string &devEui, const std::string &body);
    HttpAnswer CatalogueV4(const std::string &method, const std::string &path) const;

    bool V4() const { return version == ApiVersion::V4; }
    void Remove(EmuDevice &device);

    std::map<std::string, TokenKind> tokens;
    std::vector<EmuDevice> devices;
    ApiVersion version;
    TokenKind caller = TokenKind::AdminUser; // whose token the request being answered carries
    std::map<std::string, unsigned> nextFCnt;
    unsigned queued = 0; // v4 queue items are numbered into their UUIDs
    unsigned joins = 0;  // numbers the DevAddrs that joins give
    std::map<std::string, std::string> applications; // id (lower case) and its tenant
    std::set<std::string> deviceProfiles{kDemoProfileId};
};

// Parts of a request shared by both versions (deviceapi.cpp).
std::string PercentDecoded(const std::string &text);
std::string QueryValue(const std::string &query, const std::string &name); // "" when not there
size_t QueryNumber(const std::string &query, const std::string &name, size_t otherwise);
HttpAnswer JsonAnswer(const nlohmann::ordered_json &body); // 200

// v4's second tenant, whose key sees nothing of the demo tenant.
inline constexpr const char *kOtherTenantId = "0e7c0f2a-5b1d-4c8e-9a3f-6d2b8c4e1f70";

} // namespace emu
