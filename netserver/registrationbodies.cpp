/*
 * Writes the JSON request bodies of the registration calls and reads the server's answers with
 * nlohmann::json. Bodies use ordered_json, so members come out in the order listed. Names that
 * differ between v3 and v4 come from NamesOf(api). Readers parse without exceptions, find the
 * wrapping object and fill a local value. They copy it to the caller's output only when every
 * required member was found, so a failed read leaves the output untouched.
 */
#include "netserver/registrationbodies.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "netserver/serverapi.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string Wrapped(const char *name, ordered_json members)
{
    // dump() without an indent writes no blanks. For example, Wrapped("deviceKeys",
    // {{"nwkKey","k"}}) gives {"deviceKeys":{"nwkKey":"k"}}.
    ordered_json body;
    body[name] = std::move(members);
    return body.dump();
}

// The object under name in a JSON answer, or nullptr.
const json *Member(const json &document, const char *name)
{
    // A parse that failed gives a discarded value, which is no object, so the result is nullptr.
    if (!document.is_object()) return nullptr;
    const auto member = document.find(name);
    return member != document.end() && member->is_object() ? &*member : nullptr;
}

// Strings are taken as they are. Integers are written out, so an id 42 becomes "42". Floats,
// booleans, null and objects fail, and text is left unchanged on failure.
bool TakeText(const json &object, const char *name, std::string &text)
{
    const auto member = object.find(name);
    if (member == object.end()) return false;
    if (member->is_string()) text = member->get<std::string>();
    else if (member->is_number_integer()) text = member->dump();
    else return false;
    return true;
}

// A counter may be left out when it is 0.
bool TakeCounter(const json &object, const char *name, uint32_t &counter)
{
    const auto member = object.find(name);
    if (member == object.end()) {
        counter = 0;
        return true;
    }
    // is_number_unsigned rejects negatives and floats; values above 4294967295 are refused before
    // the value is narrowed.
    if (!member->is_number_unsigned() || member->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        return false;
    counter = member->get<uint32_t>();
    return true;
}

} // namespace

std::string BuildDeviceBody(const NetDevice &device, NetApi api)
{
    const ApiNames &names = NamesOf(api);
    // The two bodies differ only in member order: v4 puts description third, v3 last.
    if (api == NetApi::V4)
        return Wrapped("device", {{names.devEui, device.devEui},
                                  {"name", device.name},
                                  {"description", device.description},
                                  {names.applicationId, device.applicationId},
                                  {names.deviceProfileId, device.deviceProfileId}});
    return Wrapped("device", {{names.devEui, device.devEui},
                              {"name", device.name},
                              {names.applicationId, device.applicationId},
                              {names.deviceProfileId, device.deviceProfileId},
                              {"description", device.description}});
}

std::string BuildKeysBody(const NetDeviceKeys &keys)
{
    return Wrapped("deviceKeys", {{"nwkKey", keys.nwkKey}, {"appKey", keys.appKey}});
}

std::string BuildActivationBody(const NetActivation &activation, NetApi api)
{
    return Wrapped("deviceActivation", {{NamesOf(api).devEui, activation.devEui},
                                        {"devAddr", activation.devAddr},
                                        {"appSKey", activation.appSKey},
                                        {"nwkSEncKey", activation.nwkSEncKey},
                                        {"sNwkSIntKey", activation.sNwkSIntKey},
                                        {"fNwkSIntKey", activation.fNwkSIntKey},
                                        {"fCntUp", activation.fCntUp},
                                        {"nFCntDown", activation.nFCntDown},
                                        {"aFCntDown", activation.aFCntDown}});
}

bool ReadDeviceAnswer(const std::string &answer, NetDevice &device, NetApi api)
{
    const ApiNames &names = NamesOf(api);
    // With allow_exceptions false, bad JSON yields a discarded value instead of a throw.
    const json document = json::parse(answer, nullptr, false);
    const json *object = Member(document, "device");
    NetDevice read;
    if (!object || !TakeText(*object, names.devEui, read.devEui) || !TakeText(*object, "name", read.name) ||
        !TakeText(*object, names.applicationId, read.applicationId) ||
        !TakeText(*object, names.deviceProfileId, read.deviceProfileId))
        return false;
    // Optional: it stays empty when it is missing or is not text.
    TakeText(*object, "description", read.description); // left out when empty
    device = std::move(read);
    return true;
}

// The member names are the same in both versions, so api is not consulted.
bool ReadKeysAnswer(const std::string &answer, NetDeviceKeys &keys, NetApi)
{
    const json document = json::parse(answer, nullptr, false);
    const json *object = Member(document, "deviceKeys");
    NetDeviceKeys read;
    if (!object || !TakeText(*object, "nwkKey", read.nwkKey) || !TakeText(*object, "appKey", read.appKey))
        return false;
    keys = std::move(read);
    return true;
}

bool ReadActivationAnswer(const std::string &answer, NetActivation &activation, NetApi api)
{
    const json document = json::parse(answer, nullptr, false);
    const json *object = Member(document, "deviceActivation");
    NetActivation read;
    // Counters that are left out read as 0 through TakeCounter.
    if (!object || !TakeText(*object, NamesOf(api).devEui, read.devEui) || !TakeText(*object, "devAddr", read.devAddr) ||
        !TakeText(*object, "appSKey", read.appSKey) || !TakeText(*object, "nwkSEncKey", read.nwkSEncKey) ||
        !TakeText(*object, "sNwkSIntKey", read.sNwkSIntKey) ||
        !TakeText(*object, "fNwkSIntKey", read.fNwkSIntKey) || !TakeCounter(*object, "fCntUp", read.fCntUp) ||
        !TakeCounter(*object, "nFCntDown", read.nFCntDown) || !TakeCounter(*object, "aFCntDown", read.aFCntDown))
        return false;
    activation = std::move(read);
    return true;
}

// An answer that is not JSON, or is not an object, gives false. {} and {"deviceActivation":null}
// give true, and a present session object gives false.
bool HoldsNoActivation(const std::string &answer)
{
    const json document = json::parse(answer, nullptr, false);
    if (!document.is_object()) return false;
    const auto member = document.find("deviceActivation");
    return member == document.end() || member->is_null();
}

std::string ServerErrorMessage(const std::string &answer)
{
    const json document = json::parse(answer, nullptr, false);
    if (!document.is_object()) return {};
    std::string message;
    // An empty "message" falls through to "error". For example, {"message":"","error":"x"} gives
    // "x".
    if (TakeText(document, "message", message) && !message.empty()) return message;
    if (TakeText(document, "error", message)) return message;
    return {};
}
