// ChirpStack v3 as its application server answers over its REST gateway (grpc-gateway v1):
// internal/api/external/device.go, application.go and device_profile.go, the auth validator
// (internal/api/external/auth), its storage errors (internal/storage/errors.go: a unique
// violation is 409 "object already exists", a missing row 404 "object does not exist") and the
// eventlog behind the event stream. Error bodies carry "error" besides "message".
#include <algorithm>

#include "emulator/netserver/deviceapi.h"
#include "emulator/netserver/requestfields.h"

namespace emu {

namespace {

// Builds every v3 validation refusal: HTTP 400 with gRPC code 3 and "invalid " before the field,
// so Invalid("devEUI") answers "invalid devEUI".
HttpAnswer Invalid(const std::string &what)
{
    return ErrorAnswer(400, 3, "invalid " + what);
}

// Builds the 404 with gRPC code 5 that v3 gives for a missing row. It answers a device without
// keys or activation for every caller, and an unknown object only for an administrator, through
// UnknownV3.
HttpAnswer NotFound()
{
    return ErrorAnswer(404, 5, "object does not exist");
}

} // namespace

// Each entry pairs a method and the path suffix after the device with its handler, and the
// all-null entry ends the table. Every v3 handler here tests for a null device first, so an
// unknown device is refused before its body is parsed.
const DeviceApi::Route DeviceApi::kV3Routes[] = {
    {"GET", "", &DeviceApi::GetV3},
    {"DELETE", "", &DeviceApi::DeleteV3},
    {"POST", "/keys", &DeviceApi::SetKeysV3},
    {"GET", "/keys", &DeviceApi::GetKeysV3},
    {"POST", "/activate", &DeviceApi::ActivateV3},
    {"GET", "/activation", &DeviceApi::GetActivationV3},
    {"POST", "/queue", &DeviceApi::EnqueueV3},
    {"GET", "/events", &DeviceApi::EventsV3},
    {nullptr, nullptr, nullptr},
};

// The validator takes any token it can verify; this server knows its tokens by their text. Every
// key is an API key to v3.
std::optional<HttpAnswer> DeviceApi::RefusedV3(const std::string *authorization)
{
    // A missing header and an unknown token both end at tokens.end(), so both get the same 401.
    const auto known = authorization ? tokens.find(*authorization) : tokens.end();
    if (known == tokens.end()) return ErrorAnswer(401, 16, "authentication failed: invalid token");
    // Any kind other than AdminUser is narrowed to ApiKey. caller is member state that UnknownV3
    // and ListV3 read later, so this check has to run first for each request.
    caller = known->second == TokenKind::AdminUser ? TokenKind::AdminUser : TokenKind::ApiKey;
    return std::nullopt;
}

// The access check comes before the object is looked up: an administrator may see every device,
// application and profile and is told it does not exist, an API key sees only its own and is told
// it may not.
HttpAnswer DeviceApi::UnknownV3() const
{
    if (caller != TokenKind::AdminUser) return ErrorAnswer(401, 16, "authentication failed: not authorized");
    return NotFound();
}

HttpAnswer DeviceApi::ListV3(const std::string &query) const
{
    // A missing applicationID, an empty one and "0" all count as unfiltered.
    const std::string applicationId = QueryValue(query, "applicationID");
    const bool filtered = !applicationId.empty() && applicationId != "0";
    // Only an administrator may list the devices of every application; an API key asking for that
    // gets 500 with code 2.
    if (!filtered && caller != TokenKind::AdminUser) return ErrorAnswer(500, 2, "subject must be user");
    std::vector<const EmuDevice *> listed;
    for (const EmuDevice &device : devices)
        if (!filtered || device.applicationId == applicationId) listed.push_back(&device);
    // The stable sort by name keeps equal names in insertion order, so the same offset and limit
    // give the same page every time.
    std::ranges::stable_sort(listed, {}, [](const EmuDevice *device) { return device->name; });
    // limit defaults to 0, so a query without a limit returns an empty result while totalCount
    // still counts every match, for example [] with "3".
    const size_t limit = QueryNumber(query, "limit", 0);
    const size_t offset = QueryNumber(query, "offset", 0);
    Json result = Json::array();
    // The window is [offset, offset+limit). With 5 devices, offset 3 and limit 10, it yields
    // indexes 3 and 4. An offset past the end yields nothing, and i - offset cannot wrap because i
    // starts at offset.
    for (size_t i = offset; i < listed.size() && i - offset < limit; ++i)
        result.push_back({{"devEUI", listed[i]->devEui},
                          {"name", listed[i]->name},
                          {"applicationID", listed[i]->applicationId},
                          {"description", listed[i]->description},
                          {"deviceProfileID", listed[i]->deviceProfileId},
                          {"deviceProfileName", "class-c"},
                          {"deviceStatusBattery", 255},
                          {"deviceStatusMargin", 256},
                          {"deviceStatusExternalPowerSource", false},
                          {"deviceStatusBatteryLevelUnavailable", true},
                          {"deviceStatusBatteryLevel", 0},
                          {"lastSeenAt", nullptr}});
    // A 64-bit count is a JSON string in v3's answers.
    return JsonAnswer({{"totalCount", std::to_string(listed.size())}, {"result", result}});
}

HttpAnswer DeviceApi::CreateV3(const std::string &body)
{
    // Parsing with exceptions turned off means a malformed body does not throw; the Object check
    // below answers it.
    const Json request = Json::parse(body, nullptr, false);
    const Json *device = Object(request, "device");
    if (!device) return Invalid("request body");
    EmuDevice created;
    // The checks run in this order, so a body with several bad fields is answered for the first
    // one only. The DevEUI needs 16 hex digits.
    if (!TakeHex(*device, "devEUI", 16, created.devEui)) return Invalid("devEUI");
    if (!TakeUuid(*device, "deviceProfileID", created.deviceProfileId))
        return ErrorAnswer(400, 3, "uuid: incorrect UUID format");
    if (!TakeId(*device, "applicationID", created.applicationId)) return Invalid("applicationID");
    TakeString(*device, "name", created.name);
    // Because a device without a name takes its DevEUI here, the name-uniqueness check below also
    // covers unnamed devices.
    if (created.name.empty()) created.name = created.devEui; // the server names a device by its DevEUI
    TakeString(*device, "description", created.description);
    // The limit counts UTF-8 characters, not bytes. A name that is too long answers 500 with the
    // database's wording, not a validation 400.
    if (Utf8Characters(created.name) > kMaxNameChars)
        return ErrorAnswer(500, 2, "insert error: pq: value too long for type character varying(100)");
    // One unique key on the DevEUI, another on the name within the application: either gives
    // the same answer.
    const bool nameTaken = std::ranges::any_of(devices, [&created](const EmuDevice &other) {
        return other.applicationId == created.applicationId && other.name == created.name;
    });
    // The DevEUI must be unique among all devices, and the name only within the same application:
    // two applications may each hold a device called "a".
    if (Find(created.devEui) || nameTaken) return ErrorAnswer(409, 6, "object already exists");
    // The device is stored only after every check has passed, so a refused request leaves devices
    // as it was.
    devices.push_back(std::move(created));
    return JsonAnswer(Json::object());
}

HttpAnswer DeviceApi::GetV3(EmuDevice *device, const std::string &, const std::string &)
{
    if (!device) return UnknownV3();
    const Json members = {{"devEUI", device->devEui},
                          {"name", device->name},
                          {"applicationID", device->applicationId},
                          {"description", device->description},
                          {"deviceProfileID", device->deviceProfileId},
                          {"skipFCntCheck", false},
                          {"referenceAltitude", 0},
                          {"variables", Json::object()},
                          {"tags", Json::object()},
                          {"isDisabled", false}};
    return JsonAnswer({{"device", members},
                       {"lastSeenAt", nullptr},
                       {"deviceStatusBattery", 256},
                       {"deviceStatusMargin", 256},
                       {"location", nullptr}});
}

HttpAnswer DeviceApi::DeleteV3(EmuDevice *device, const std::string &, const std::string &)
{
    if (!device) return UnknownV3();
    Remove(*device);
    return JsonAnswer(Json::object());
}

HttpAnswer DeviceApi::SetKeysV3(EmuDevice *device, const std::string &, const std::string &body)
{
    if (!device) return UnknownV3();
    const Json request = Json::parse(body, nullptr, false);
    const Json *keys = Object(request, "deviceKeys");
    if (!keys) return Invalid("request body");
    EmuKeys given;
    // Both keys need 32 hex digits. They are validated before the existing-keys test, so a bad key
    // sent to a device that already has keys answers 400, not 409.
    if (!TakeHex(*keys, "nwkKey", 32, given.nwkKey)) return Invalid("nwkKey");
    if (!TakeHex(*keys, "appKey", 32, given.appKey)) return Invalid("appKey");
    // Keys can be set only once; a second POST answers 409 and keeps the first keys.
    if (device->keys) return ErrorAnswer(409, 6, "object already exists");
    device->keys = std::move(given);
    return JsonAnswer(Json::object());
}

HttpAnswer DeviceApi::GetKeysV3(EmuDevice *device, const std::string &, const std::string &)
{
    if (!device) return UnknownV3();
    // A known device without keys answers 404 even to an API key, unlike an unknown device, which
    // goes through UnknownV3.
    if (!device->keys) return NotFound();
    return JsonAnswer({{"deviceKeys",
                        {{"nwkKey", device->keys->nwkKey},
                         {"appKey", device->keys->appKey},
                         {"genAppKey", "00000000000000000000000000000000"}}}});
}

HttpAnswer DeviceApi::ActivateV3(EmuDevice *device, const std::string &, const std::string &body)
{
    if (!device) return UnknownV3();
    const Json request = Json::parse(body, nullptr, false);
    const Json *session = Object(request, "deviceActivation");
    if (!session) return Invalid("request body");
    EmuActivation given;
    // DevAddr needs 8 hex digits and each session key 32. The first field that fails names itself
    // in the 400.
    if (!TakeHex(*session, "devAddr", 8, given.devAddr)) return Invalid("devAddr");
    if (!TakeHex(*session, "appSKey", 32, given.appSKey)) return Invalid("appSKey");
    if (!TakeHex(*session, "nwkSEncKey", 32, given.nwkSEncKey)) return Invalid("nwkSEncKey");
    if (!TakeHex(*session, "sNwkSIntKey", 32, given.sNwkSIntKey)) return Invalid("sNwkSIntKey");
    if (!TakeHex(*session, "fNwkSIntKey", 32, given.fNwkSIntKey)) return Invalid("fNwkSIntKey");
    // All three counters must pass TakeCounter; if any one fails, the single answer is "invalid
    // frame counter".
    if (!TakeCounter(*session, "fCntUp", given.fCntUp) || !TakeCounter(*session, "nFCntDown", given.nFCntDown) ||
        !TakeCounter(*session, "aFCntDown", given.aFCntDown))
        return Invalid("frame counter");
    device->activation = std::move(given); // a new session replaces the old one
    return JsonAnswer(Json::object());
}

// v3 keeps no session of a device that has none: a missing row, 404.
HttpAnswer DeviceApi::GetActivationV3(EmuDevice *device, const std::string &, const std::string &)
{
    if (!device) return UnknownV3();
    if (!device->activation) return NotFound();
    const EmuActivation &session = *device->activation;
    return JsonAnswer({{"deviceActivation",
                        {{"devEUI", device->devEui},
                         {"devAddr", session.devAddr},
                         {"appSKey", session.appSKey},
                         {"nwkSEncKey", session.nwkSEncKey},
                         {"sNwkSIntKey", session.sNwkSIntKey},
                         {"fNwkSIntKey", session.fNwkSIntKey},
                         {"fCntUp", session.fCntUp},
                         {"nFCntDown", session.nFCntDown},
                         {"aFCntDown", session.aFCntDown}}}});
}

HttpAnswer DeviceApi::EnqueueV3(EmuDevice *device, const std::string &, const std::string &body)
{
    if (!device) return UnknownV3();
    const Json request = Json::parse(body, nullptr, false);
    // Only the presence of the deviceQueueItem object is checked; nothing inside it is read or
    // stored.
    if (!Object(request, "deviceQueueItem")) return Invalid("request body");
    // The counter is keyed by the lowercased DevEUI, so different spellings of one EUI share it. A
    // new key starts at 0 through operator[], and the post-increment answers 0, then 1, and so on.
    unsigned &fCnt = nextFCnt[Lower(device->devEui)];
    return JsonAnswer({{"fCnt", fCnt++}});
}

HttpAnswer DeviceApi::EventsV3(EmuDevice *device, const std::string &, const std::string &)
{
    if (!device) return UnknownV3();
    HttpAnswer answer{200, "", {}, true, {}};
    // Each stored event becomes one newline-terminated chunk, in stored order. A device without
    // events answers with no chunks.
    for (const std::string &event : device->events) answer.chunks.push_back(event + "\n");
    return answer;
}

// Only their existence matters to a client that registers devices: the members of
// GetApplicationResponse and GetDeviceProfileResponse.
HttpAnswer DeviceApi::CatalogueV3(const std::string &method, const std::string &path) const
{
    const std::string application = "/api/applications/";
    const std::string profile = "/api/device-profiles/";
    // Any method but GET is refused with 405 before the path is examined.
    if (method != "GET") return ErrorAnswer(405, 12, "Method Not Allowed");
    // Any path that does not start with the applications prefix is read below as a device-profile
    // path.
    if (path.starts_with(application)) {
        const std::string id = path.substr(application.size());
        // An application exists only if TenantOf knows its id. Its name is derived from the id, so
        // id "5" answers "application-5".
        if (!TenantOf(id)) return UnknownV3();
        return JsonAnswer({{"application",
                            {{"id", id},
                             {"name", "application-" + id},
                             {"description", ""},
                             {"organizationID", "1"},
                             {"serviceProfileID", "0b0b0b0b-0000-4000-8000-000000000001"},
                             {"payloadCodec", ""},
                             {"payloadEncoderScript", ""},
                             {"payloadDecoderScript", ""}}}});
    }
    const std::string id = path.substr(profile.size());
    // The parsed form of the id, not the raw path text, is the one looked up and returned as "id".
    const std::optional<std::string> uuid = ParsedUuid(id);
    // An id that does not parse and one that is not known take the same path: 404 for an
    // administrator and 401 for a key.
    if (!uuid || !deviceProfiles.contains(*uuid)) return UnknownV3();
    return JsonAnswer({{"deviceProfile",
                        {{"id", *uuid},
                         {"name", "class-c"},
                         {"organizationID", "1"},
                         {"networkServerID", "1"},
                         {"macVersion", "1.0.3"},
                         {"supportsJoin", true},
                         {"supportsClassC", true}}},
                       {"createdAt", "2024-05-14T09:00:00Z"},
                       {"updatedAt", "2024-05-14T09:00:00Z"}});
}

} // namespace emu
