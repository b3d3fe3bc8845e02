// ChirpStack v4 as its REST proxy (chirpstack-rest-api, grpc-gateway v2 with the default
// marshaler: lower-camel names, every field emitted) passes on its server's answers: the API
// handlers of chirpstack/src/api/device.rs, application.rs, device_profile.rs and tenant.rs,
// the auth interceptor (src/api/auth/mod.rs), the validator (src/api/auth/validator.rs: a token
// whose rights do not cover the request is 401 with an empty message, checked before anything is
// looked up or written) and the error mapping (src/api/error.rs: a missing row is 404 "Object
// does not exist (id: ...)", a database fault or a hex that does not decode 500, a failed
// validation 400). Error bodies are {"code","message","details"} without "error".
#include <algorithm>
#include <cstdio>

#include "emulator/netserver/deviceapi.h"
#include "emulator/netserver/requestfields.h"

namespace emu {

namespace {

HttpAnswer Fail4(int status, int grpcCode, const std::string &message)
{
    return ErrorAnswer(status, grpcCode, message, ApiVersion::V4);
}

// The validator's count found no row: 401 with nothing said.
HttpAnswer NotAllowed()
{
    return Fail4(401, 16, "");
}

HttpAnswer NotFound(const std::string &id)
{
    return Fail4(404, 5, "Object does not exist (id: " + Lower(id) + ")");
}

// A hex field (lrwn's EUI64, DevAddr, AES128Key) that does not decode: lrwn::Error, internal.
HttpAnswer HexFailure(const std::string &fault)
{
    return Fail4(500, 13, fault);
}

// What Postgres says when an insert names a device that is not there.
HttpAnswer NoDeviceRow(const char *table)
{
    return Fail4(500, 13, std::string("insert or update on table \"") + table + "\" violates foreign key constraint \"" +
                              table + "_dev_eui_fkey\"");
}

bool IsKey(TokenKind kind)
{
    return kind != TokenKind::AdminUser;
}

} // namespace

const DeviceApi::Route DeviceApi::kV4Routes[] = {
    {"GET", "", &DeviceApi::GetV4},
    {"DELETE", "", &DeviceApi::DeleteV4},
    {"POST", "/keys", &DeviceApi::SetKeysV4},
    {"GET", "/keys", &DeviceApi::GetKeysV4},
    {"POST", "/activate", &DeviceApi::ActivateV4},
    {"GET", "/activation", &DeviceApi::GetActivationV4},
    {"POST", "/queue", &DeviceApi::EnqueueV4},
    {"DELETE", "/dev-nonces", &DeviceApi::FlushDevNoncesV4},
    // no event stream: v4's events go out over MQTT
    {nullptr, nullptr, nullptr},
};

// auth_interceptor: no authorization at all, no "Bearer ", or a token that does not decode
// (jsonwebtoken's words) is refused with its reason; a token that decodes goes on to the
// validator, which finds a revoked key's row no more.
std::optional<HttpAnswer> DeviceApi::RefusedV4(const std::string *authorization)
{
    if (!authorization) return Fail4(401, 16, "no authorization provided");
    if (!authorization->starts_with("Bearer "))
        return Fail4(401, 16, "authorization metadata must be in format 'Bearer <TOKEN>");
    const auto known = tokens.find(*authorization);
    if (known == tokens.end()) {
        const bool jwtShape = std::ranges::count(*authorization, '.') == 2;
        return Fail4(401, 16, jwtShape ? "InvalidSignature" : "InvalidToken");
    }
    caller = known->second;
    return std::nullopt;
}

// ValidateDeviceAccess / ValidateDeviceQueueAccess: an administrator's user token passes before
// anything is looked up; a key only for a device of its tenant's applications, and for a write
// only when it is not read-only.
bool DeviceApi::SeesDeviceV4(const EmuDevice *device, bool write) const
{
    if (!IsKey(caller)) return true;
    return device && SeesApplicationV4(device->applicationId, write);
}

// ValidateApplicationAccess / ValidateDevicesAccess: the same for an application.
bool DeviceApi::SeesApplicationV4(const std::string &applicationId, bool write) const
{
    if (!IsKey(caller)) return true;
    if (caller == TokenKind::RevokedKey || (write && caller == TokenKind::ReadOnlyKey)) return false;
    const std::string *tenant = TenantOf(applicationId);
    const std::string own = caller == TokenKind::OtherTenantKey ? kOtherTenantId : kDemoTenantId;
    return tenant && *tenant == own;
}

// ValidateTenantsAccess(List): users, and admin keys, which this server does not hand out; a
// tenant's key may not list tenants.
HttpAnswer DeviceApi::TenantsV4() const
{
    if (IsKey(caller)) return NotAllowed();
    const Json tenant = {{"id", kDemoTenantId},
                         {"createdAt", "2024-05-14T09:00:00.000000Z"},
                         {"updatedAt", "2024-05-14T09:00:00.000000Z"},
                         {"name", "ChirpStack"},
                         {"canHaveGateways", true},
                         {"privateGatewaysUp", false},
                         {"privateGatewaysDown", false},
                         {"maxGatewayCount", 0},
                         {"maxDeviceCount", 0}};
    return JsonAnswer({{"totalCount", 1}, {"result", Json::array({tenant})}});
}

// The application is a UUID the server parses before it validates anything.
HttpAnswer DeviceApi::ListV4(const std::string &query) const
{
    const std::string given = QueryValue(query, "applicationId");
    const std::optional<std::string> applicationId = ParsedUuid(given);
    if (!applicationId)
        return Fail4(400, 3, "invalid length: expected length 32 for simple format, found " + std::to_string(given.size()));
    if (!SeesApplicationV4(*applicationId, false)) return NotAllowed();
    std::vector<const EmuDevice *> listed;
    for (const EmuDevice &device : devices)
        if (device.applicationId == *applicationId) listed.push_back(&device);
    std::ranges::stable_sort(listed, {}, [](const EmuDevice *device) { return device->name; });
    const size_t limit = QueryNumber(query, "limit", 0);
    const size_t offset = QueryNumber(query, "offset", 0);
    Json result = Json::array();
    for (size_t i = offset; i < listed.size() && i - offset < limit; ++i)
        result.push_back({{"devEui", Lower(listed[i]->devEui)},
                          {"createdAt", "2024-05-14T09:00:00.000000Z"},
                          {"updatedAt", "2024-05-14T09:00:00.000000Z"},
                          {"lastSeenAt", nullptr},
                          {"name", listed[i]->name},
                          {"description", listed[i]->description},
                          {"deviceProfileId", listed[i]->deviceProfileId},
                          {"deviceProfileName", "class-c"},
                          {"deviceStatus", nullptr},
                          {"tags", Json::object()}});
    // v4's count is 32 bits, a JSON number.
    return JsonAnswer({{"totalCount", listed.size()}, {"result", result}});
}

// create: the EUI and the two UUIDs are parsed first, then the validator; a DevEUI the server has
// breaks the database's unique key and a name longer than its column breaks the column, both
// passed on as internal errors.
HttpAnswer DeviceApi::CreateV4(const std::string &body)
{
    const Json request = Json::parse(body, nullptr, false);
    const Json *device = Object(request, "device");
    if (!device) return Fail4(400, 3, "device is missing");
    EmuDevice created;
    if (const std::optional<std::string> fault = HexFault(*device, "devEui", 16)) return HexFailure(*fault);
    TakeHex(*device, "devEui", 16, created.devEui);
    if (!TakeUuid(*device, "applicationId", created.applicationId) ||
        !TakeUuid(*device, "deviceProfileId", created.deviceProfileId))
        return Fail4(400, 3, "invalid length: expected length 32 for simple format, found 0");
    if (!SeesApplicationV4(created.applicationId, true)) return NotAllowed();
    // storage/device.rs create: the application's tenant is read first, a missing row diesel's
    // NotFound passed on as a database fault.
    if (!TenantOf(created.applicationId)) return Fail4(500, 13, "Record not found");
    TakeString(*device, "name", created.name);
    TakeString(*device, "description", created.description);
    if (created.devEui.empty()) created.devEui = "0000000000000000";
    if (Utf8Characters(created.name) > kMaxNameChars)
        return Fail4(500, 13, "value too long for type character varying(100)");
    if (Find(created.devEui)) return Fail4(500, 13, "duplicate key value violates unique constraint \"device_pkey\"");
    devices.push_back(std::move(created));
    return JsonAnswer(Json::object());
}

HttpAnswer DeviceApi::GetV4(EmuDevice *device, const std::string &devEui, const std::string &)
{
    if (!SeesDeviceV4(device, false)) return NotAllowed();
    if (!device) return NotFound(devEui);
    return JsonAnswer({{"device",
                        {{"devEui", Lower(device->devEui)},
                         {"name", device->name},
                         {"description", device->description},
                         {"applicationId", device->applicationId},
                         {"deviceProfileId", device->deviceProfileId},
                         {"skipFcntCheck", false},
                         {"isDisabled", false},
                         {"variables", Json::object()},
                         {"tags", Json::object()},
                         {"joinEui", "0000000000000000"}}},
                       {"createdAt", "2024-05-14T09:00:00.000000Z"},
                       {"updatedAt", "2024-05-14T09:00:00.000000Z"},
                       {"lastSeenAt", nullptr},
                       {"deviceStatus", nullptr},
                       {"classEnabled", "CLASS_A"}});
}

HttpAnswer DeviceApi::DeleteV4(EmuDevice *device, const std::string &devEui, const std::string &)
{
    if (!SeesDeviceV4(device, true)) return NotAllowed();
    if (!device) return NotFound(devEui);
    Remove(*device);
    return JsonAnswer(Json::object());
}

// create_keys: the keys are decoded (an empty one is all zeros: appKey may be left out), then
// inserted; the insert names the device, so a missing one breaks the foreign key.
HttpAnswer DeviceApi::SetKeysV4(EmuDevice *device, const std::string &, const std::string &body)
{
    const Json request = Json::parse(body, nullptr, false);
    const Json *keys = Object(request, "deviceKeys");
    if (!keys) return Fail4(400, 3, "device_keys is missing");
    if (!SeesDeviceV4(device, true)) return NotAllowed();
    for (const char *name : {"nwkKey", "appKey"})
        if (const std::optional<std::string> fault = HexFault(*keys, name, 32)) return HexFailure(*fault);
    if (!device) return NoDeviceRow("device_keys");
    if (device->keys) return Fail4(500, 13, "duplicate key value violates unique constraint \"device_keys_pkey\"");
    EmuKeys given;
    const auto hexOrZeros = [&keys](const char *name, std::string &key) {
        if (!TakeHex(*keys, name, 32, key)) key = std::string(32, '0');
    };
    hexOrZeros("nwkKey", given.nwkKey);
    hexOrZeros("appKey", given.appKey);
    device->keys = std::move(given);
    return JsonAnswer(Json::object());
}

HttpAnswer DeviceApi::GetKeysV4(EmuDevice *device, const std::string &devEui, const std::string &)
{
    if (!SeesDeviceV4(device, false)) return NotAllowed();
    if (!device || !device->keys) return NotFound(devEui);
    return JsonAnswer({{"deviceKeys",
                        {{"nwkKey", device->keys->nwkKey},
                         {"appKey", device->keys->appKey},
                         {"genAppKey", "00000000000000000000000000000000"}}}});
}

// flush_dev_nonces: the device's keys row takes an empty list; without keys there is no row.
HttpAnswer DeviceApi::FlushDevNoncesV4(EmuDevice *device, const std::string &devEui, const std::string &)
{
    if (!SeesDeviceV4(device, true)) return NotAllowed();
    if (!device || !device->keys) return NotFound(devEui);
    device->devNonces.clear();
    return JsonAnswer(Json::object());
}

// activate: the device is read first (404 when missing), then every hex is decoded.
HttpAnswer DeviceApi::ActivateV4(EmuDevice *device, const std::string &devEui, const std::string &body)
{
    const Json request = Json::parse(body, nullptr, false);
    const Json *session = Object(request, "deviceActivation");
    if (!session) return Fail4(400, 3, "device_activation is missing");
    if (!SeesDeviceV4(device, true)) return NotAllowed();
    if (!device) return NotFound(devEui);
    if (const std::optional<std::string> fault = HexFault(*session, "devAddr", 8)) return HexFailure(*fault);
    for (const char *name : {"sNwkSIntKey", "fNwkSIntKey", "nwkSEncKey", "appSKey"})
        if (const std::optional<std::string> fault = HexFault(*session, name, 32)) return HexFailure(*fault);
    EmuActivation given;
    const auto hexOrZeros = [&session](const char *name, size_t digits, std::string &hex) {
        if (!TakeHex(*session, name, digits, hex)) hex = std::string(digits, '0');
    };
    hexOrZeros("devAddr", 8, given.devAddr);
    hexOrZeros("appSKey", 32, given.appSKey);
    hexOrZeros("nwkSEncKey", 32, given.nwkSEncKey);
    hexOrZeros("sNwkSIntKey", 32, given.sNwkSIntKey);
    hexOrZeros("fNwkSIntKey", 32, given.fNwkSIntKey);
    if (!TakeCounter(*session, "fCntUp", given.fCntUp) || !TakeCounter(*session, "nFCntDown", given.nFCntDown) ||
        !TakeCounter(*session, "aFCntDown", given.aFCntDown))
        return Fail4(400, 3, "invalid value for uint32 field");
    device->activation = std::move(given); // a new session replaces the old one
    return JsonAnswer(Json::object());
}

// get_activation maps a device without a session to an answer with empty members, not to 404.
HttpAnswer DeviceApi::GetActivationV4(EmuDevice *device, const std::string &devEui, const std::string &)
{
    if (!SeesDeviceV4(device, false)) return NotAllowed();
    if (!device) return NotFound(devEui);
    if (!device->activation) return JsonAnswer({{"deviceActivation", nullptr}, {"joinServerContext", nullptr}});
    const EmuActivation &session = *device->activation;
    return JsonAnswer({{"deviceActivation",
                        {{"devEui", Lower(device->devEui)},
                         {"devAddr", session.devAddr},
                         {"appSKey", session.appSKey},
                         {"nwkSEncKey", session.nwkSEncKey},
                         {"sNwkSIntKey", session.sNwkSIntKey},
                         {"fNwkSIntKey", session.fNwkSIntKey},
                         {"fCntUp", session.fCntUp},
                         {"nFCntDown", session.nFCntDown},
                         {"aFCntDown", session.aFCntDown}}},
                       {"joinServerContext", nullptr}});
}

// enqueue: the validator (an administrator passes for any DevEUI), then the item's own check
// (storage/device_queue.rs: FPort 1-255), then the insert, whose reference to the device breaks
// when there is none.
HttpAnswer DeviceApi::EnqueueV4(EmuDevice *device, const std::string &, const std::string &body)
{
    const Json request = Json::parse(body, nullptr, false);
    const Json *item = Object(request, "queueItem");
    if (!item) return Fail4(400, 3, "queue_item is missing");
    if (!SeesDeviceV4(device, true)) return NotAllowed();
    const bool fPortFine = item->contains("fPort") && (*item)["fPort"].is_number_unsigned() &&
                           (*item)["fPort"].get<uint64_t>() >= 1 && (*item)["fPort"].get<uint64_t>() <= 255;
    if (!fPortFine) return Fail4(400, 3, "Validation error: FPort must be between 1 - 255");
    if (!device) return NoDeviceRow("device_queue_item");
    char id[40];
    std::snprintf(id, sizeof id, "9b1e5a3c-0d4f-4e2a-8c61-%012x", ++queued);
    return JsonAnswer({{"id", id}});
}

// Only their existence matters to a client that registers devices: the members of
// GetApplicationResponse and GetDeviceProfileResponse. The ID is parsed as a UUID first; a key
// sees only its tenant's (every device profile here is the demo tenant's).
HttpAnswer DeviceApi::CatalogueV4(const std::string &method, const std::string &path) const
{
    const std::string application = "/api/applications/";
    const bool isApplication = path.starts_with(application);
    const std::string given = path.substr(isApplication ? application.size() : std::string("/api/device-profiles/").size());
    if (method != "GET") return Fail4(405, 12, "Method Not Allowed");
    const std::optional<std::string> id = ParsedUuid(PercentDecoded(given));
    if (!id)
        return Fail4(400, 3, "invalid length: expected length 32 for simple format, found " + std::to_string(given.size()));
    if (isApplication) {
        if (!SeesApplicationV4(*id, false)) return NotAllowed();
        if (!TenantOf(*id)) return NotFound(*id);
        return JsonAnswer({{"application",
                            {{"id", *id}, {"name", "application"}, {"description", ""}, {"tenantId", *TenantOf(*id)}}},
                           {"createdAt", "2024-05-14T09:00:00Z"},
                           {"updatedAt", "2024-05-14T09:00:00Z"}});
    }
    const bool own = caller == TokenKind::ApiKey || caller == TokenKind::ReadOnlyKey;
    if (IsKey(caller) && !(own && deviceProfiles.contains(*id))) return NotAllowed();
    if (!deviceProfiles.contains(*id)) return NotFound(*id);
    return JsonAnswer({{"deviceProfile",
                        {{"id", *id},
                         {"tenantId", kDemoTenantId},
                         {"name", "class-c"},
                         {"region", "EU868"},
                         {"macVersion", "LORAWAN_1_0_3"},
                         {"supportsOtaa", true},
                         {"supportsClassC", true}}},
                       {"createdAt", "2024-05-14T09:00:00Z"},
                       {"updatedAt", "2024-05-14T09:00:00Z"}});
}

} // namespace emu
