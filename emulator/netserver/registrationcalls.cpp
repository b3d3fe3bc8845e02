// The registration calls of the emulated network server, with the checks the server makes on
// what it is sent and the answers it gives.
#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "emulator/netserver/deviceapi.h"

namespace emu {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char *kNoKey = "00000000000000000000000000000000";

// Each successful call answers HTTP 200 with the JSON body serialized; the calls below pass an
// empty object when they have nothing to return.
HttpAnswer Done(const Json &body)
{
    return HttpAnswer{200, body.dump(), {}, false, {}};
}

// Answers 400 with code 3 and a message naming the bad part; for example, Invalid("devEUI") gives
// "invalid devEUI".
HttpAnswer Invalid(const std::string &what)
{
    return ErrorAnswer(400, 3, "invalid " + what);
}


// The object under name in a request body, or nullptr.
const Json *Object(const Json &document, const char *name)
{
    // This also yields nullptr for a body that failed to parse, because callers parse without
    // exceptions and the discarded result is not an object.
    if (!document.is_object() || !document.contains(name) || !document[name].is_object()) return nullptr;
    return &document[name];
}

bool TakeString(const Json &object, const char *name, std::string &text)
{
    // A member of another JSON type counts as missing, and text is then left as it was.
    if (!object.contains(name) || !object[name].is_string()) return false;
    text = object[name].get<std::string>();
    return true;
}

// Exactly `digits` hex digits, kept in lower case.
bool TakeHex(const Json &object, const char *name, size_t digits, std::string &hex)
{
    std::string text;
    // Length is checked before content, so a 15-digit value fails without its characters being
    // scanned.
    if (!TakeString(object, name, text) || text.size() != digits ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return false;
    hex = Lower(text);
    return true;
}

// A positive 64-bit id, which JSON carries as a string or a number.
bool TakeId(const Json &object, const char *name, std::string &id)
{
    // An unsigned JSON number is turned into its decimal text, so both forms go through the same
    // digit check below. A negative or fractional number is neither unsigned nor a string, so it
    // fails.
    if (object.contains(name) && object[name].is_number_unsigned()) id = std::to_string(object[name].get<uint64_t>());
    else if (!TakeString(object, name, id)) return false;
    // For example "42" and 42 pass, while "0", "", "-1" and any 20-digit text fail.
    return !id.empty() && id.size() <= 19 && id != "0" &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A frame counter, 0 when left out.
bool TakeCounter(const Json &object, const char *name, uint64_t &counter)
{
    counter = 0;
    if (!object.contains(name)) return true;
    // Only non-negative integers up to 4294967295 pass, so 4294967296, -1 and 1.5 all make the
    // call fail.
    if (!object[name].is_number_unsigned() || object[name].get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        return false;
    counter = object[name].get<uint64_t>();
    return true;
}

// The server's UUIDs: 32 hex digits in groups of 8-4-4-4-12, any letter case; kept in lower case.
bool TakeUuid(const Json &object, const char *name, std::string &uuid)
{
    std::string text;
    // A missing or non-string member leaves text empty, and the length check then refuses it.
    TakeString(object, name, text);
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Dashes must sit at positions 8, 13, 18 and 23 of the 36 characters; every other position
        // must be a hex digit.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    uuid = Lower(text);
    return true;
}

// v4 reads hex with the words of Rust's hex decoding, and answers a failure as an internal error.
std::optional<std::string> HexFault(const Json &object, const char *name, size_t digits)
{
    // Text stays empty when the member is missing or is not a string, and empty text passes every
    // check below.
    std::string text;
    TakeString(object, name, text);
    // Characters are checked before length, so "0g1" reports "Invalid character 'g' at position 1"
    // rather than the odd length.
    for (size_t i = 0; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return "Invalid character '" + text.substr(i, 1) + "' at position " + std::to_string(i);
    if (text.size() % 2 != 0) return std::string("Odd number of digits");
    if (text.size() != digits && !text.empty()) return std::string("Invalid string length");
    return std::nullopt;
}

// The name column holds at most this many characters; nothing else is asked of a name.
constexpr size_t kMaxNameChars = 100;

size_t Utf8Characters(const std::string &text)
{
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte letter
    // counts once.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

HttpAnswer DeviceApi::Create(const std::string &body)
{
    // Parsing does not throw: a body that is not JSON gives a discarded value, Object returns
    // nullptr for it, and v3 answers "invalid request body".
    const Json request = Json::parse(body, nullptr, false);
    const Json *device = Object(request, "device");
    // v4 reads other member names and handles a missing device itself, so the branch comes before
    // the v3 null check.
    if (V4()) return CreateV4(device);
    if (!device) return Invalid("request body");
    EmuDevice created;
    // The checks run in a fixed order and the first failure is the one answered: DevEUI, then the
    // profile UUID, then the application id.
    if (!TakeHex(*device, "devEUI", 16, created.devEui)) return Invalid("devEUI");
    if (!TakeUuid(*device, "deviceProfileID", created.deviceProfileId))
        return ErrorAnswer(400, 3, "uuid: incorrect UUID format");
    if (!TakeId(*device, "applicationID", created.applicationId)) return Invalid("applicationID");
    TakeString(*device, "name", created.name);
    // The default is set before the length and clash checks, so an unnamed device clashes with
    // another device in its application whose name is this DevEUI.
    if (created.name.empty()) created.name = created.devEui; // the server names a device by its DevEUI
    TakeString(*device, "description", created.description);
    // The limit counts characters, not bytes: 100 two-byte letters pass, but 101 ASCII letters
    // fail.
    if (Utf8Characters(created.name) > kMaxNameChars)
        return ErrorAnswer(500, 2, "insert error: pq: value too long for type character varying(100)");
    // One unique key on the DevEUI, another on the name within the application: either gives
    // the same answer.
    const bool nameTaken = std::ranges::any_of(devices, [&created](const EmuDevice &other) {
        return other.applicationId == created.applicationId && other.name == created.name;
    });
    // Nothing is stored unless every check passes, so a refused request leaves devices unchanged.
    if (Find(created.devEui) || nameTaken) return ErrorAnswer(409, 6, "object already exists");
    devices.push_back(std::move(created));
    return Done(Json::object());
}

// v4 checks the EUI and the two UUIDs before anything else; a DevEUI it has breaks the
// database's unique key, which it passes on as an internal error.
HttpAnswer DeviceApi::CreateV4(const Json *device)
{
    if (!device) return Fail(400, 3, "device is missing");
    EmuDevice created;
    // A bad devEui is answered with the hex decoder's message before the UUIDs are looked at; an
    // absent or empty devEui gets through HexFault.
    if (const std::optional<std::string> fault = HexFault(*device, "devEui", 16)) return Fail(500, 13, *fault);
    // Its result goes unchecked: after HexFault passes, it fails only for an absent, non-string or
    // empty devEui, and that leaves devEui empty for the default below.
    TakeHex(*device, "devEui", 16, created.devEui);
    if (!TakeUuid(*device, "applicationId", created.applicationId) ||
        !TakeUuid(*device, "deviceProfileId", created.deviceProfileId))
        return Fail(400, 3, "invalid length: expected length 32 for simple format, found 0");
    TakeString(*device, "name", created.name);
    TakeString(*device, "description", created.description);
    // A missing devEui is stored as sixteen zeros, so a second such request meets the duplicate
    // check below.
    if (created.devEui.empty()) created.devEui = "0000000000000000";
    // A clash here is a 500 rather than v3's 409, and no name clash is checked.
    if (Find(created.devEui)) return Fail(500, 13, "duplicate key value violates unique constraint \"device_pkey\"");
    devices.push_back(std::move(created));
    return Done(Json::object());
}

HttpAnswer DeviceApi::Get(EmuDevice &device, const std::string &)
{
    // v4 nests the device's fields under device and puts the timestamps and class beside it; every
    // value the device does not hold is fixed.
    if (V4())
        return Done({{"device",
                      {{"devEui", Lower(device.devEui)},
                       {"name", device.name},
                       {"description", device.description},
                       {"applicationId", device.applicationId},
                       {"deviceProfileId", device.deviceProfileId},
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
    // v3 returns the DevEUI as stored, which TakeHex has already lowered.
    const Json members = {{"devEUI", device.devEui},
                          {"name", device.name},
                          {"applicationID", device.applicationId},
                          {"description", device.description},
                          {"deviceProfileID", device.deviceProfileId},
                          {"skipFCntCheck", false},
                          {"referenceAltitude", 0},
                          {"variables", Json::object()},
                          {"tags", Json::object()},
                          {"isDisabled", false}};
    return Done({{"device", members},
                 {"lastSeenAt", nullptr},
                 {"deviceStatusBattery", 256},
                 {"deviceStatusMargin", 256},
                 {"location", nullptr}});
}

HttpAnswer DeviceApi::Delete(EmuDevice &device, const std::string &)
{
    // The counter entry goes first, while device still refers to a live element; the erase from
    // devices below leaves that reference dangling.
    nextFCnt.erase(Lower(device.devEui));
    // device must be an element of devices, because its offset from data() is used as its index in
    // the vector.
    devices.erase(devices.begin() + (&device - devices.data()));
    return Done(Json::object());
}

HttpAnswer DeviceApi::SetKeys(EmuDevice &device, const std::string &body)
{
    const Json request = Json::parse(body, nullptr, false);
    const Json *keys = Object(request, "deviceKeys");
    if (!keys) return Invalid("request body");
    EmuKeys given;
    // Both keys are checked before any existing keys are looked at, so a malformed body gets 400
    // even when the device already has keys.
    if (!TakeHex(*keys, "nwkKey", 32, given.nwkKey)) return Invalid("nwkKey");
    if (!TakeHex(*keys, "appKey", 32, given.appKey)) return Invalid("appKey");
    // Keys once set are never replaced here; a second call fails, as a unique-key clash in v4 and
    // a 409 in v3.
    if (device.keys)
        return V4() ? Fail(500, 13, "duplicate key value violates unique constraint \"device_keys_pkey\"")
                    : Fail(409, 6, "object already exists");
    device.keys = std::move(given);
    return Done(Json::object());
}

HttpAnswer DeviceApi::GetKeys(EmuDevice &device, const std::string &)
{
    if (!device.keys)
        return V4() ? Fail(404, 5, "Object does not exist (id: " + Lower(device.devEui) + ")")
                    : Fail(404, 5, "object does not exist");
    // genAppKey is always answered as kNoKey, whatever keys were set.
    return Done({{"deviceKeys",
                  {{"nwkKey", device.keys->nwkKey}, {"appKey", device.keys->appKey}, {"genAppKey", kNoKey}}}});
}

HttpAnswer DeviceApi::Activate(EmuDevice &device, const std::string &body)
{
    const Json request = Json::parse(body, nullptr, false);
    const Json *session = Object(request, "deviceActivation");
    if (!session) return Invalid("request body");
    EmuActivation given;
    // Each field is checked in turn, and the first bad one is named in the answer.
    if (!TakeHex(*session, "devAddr", 8, given.devAddr)) return Invalid("devAddr");
    if (!TakeHex(*session, "appSKey", 32, given.appSKey)) return Invalid("appSKey");
    if (!TakeHex(*session, "nwkSEncKey", 32, given.nwkSEncKey)) return Invalid("nwkSEncKey");
    if (!TakeHex(*session, "sNwkSIntKey", 32, given.sNwkSIntKey)) return Invalid("sNwkSIntKey");
    if (!TakeHex(*session, "fNwkSIntKey", 32, given.fNwkSIntKey)) return Invalid("fNwkSIntKey");
    // All three counters share one error message, and a counter left out is stored as 0.
    if (!TakeCounter(*session, "fCntUp", given.fCntUp) || !TakeCounter(*session, "nFCntDown", given.nFCntDown) ||
        !TakeCounter(*session, "aFCntDown", given.aFCntDown))
        return Invalid("frame counter");
    // Only a fully valid session reaches this line, so a failed call keeps the previous
    // activation.
    device.activation = std::move(given); // a new session replaces the old one
    return Done(Json::object());
}

HttpAnswer DeviceApi::GetActivation(EmuDevice &device, const std::string &)
{
    if (!device.activation)
        return V4() ? Fail(404, 5, "Object does not exist (id: " + Lower(device.devEui) + ")")
                    : Fail(404, 5, "object does not exist");
    const EmuActivation &session = *device.activation;
    return Done({{"deviceActivation",
                  {{Name("devEUI", "devEui"), device.devEui},
                   {"devAddr", session.devAddr},
                   {"appSKey", session.appSKey},
                   {"nwkSEncKey", session.nwkSEncKey},
                   {"sNwkSIntKey", session.sNwkSIntKey},
                   {"fNwkSIntKey", session.fNwkSIntKey},
                   {"fCntUp", session.fCntUp},
                   {"nFCntDown", session.nFCntDown},
                   {"aFCntDown", session.aFCntDown}}}});
}

} // namespace emu
