#include "cli/provision/unitregistration.h"

#include <algorithm>
#include <cctype>

#include "netserver/urls.h"

namespace {

constexpr long kConflict = 409;
constexpr long kServerFault = 500;
constexpr const char *kOtherKeys = "the server holds other keys of ";

std::string Lower(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// v3 answers 409 both for a DevEUI it has and for a name its application has. v4 answers a
// DevEUI it has with a 500 that only the database's words tell from other faults: there only
// reading the device back shows it is there. absent learns that the server has no such device.
std::string Conflict(const NetServerAccess &server, const NetDevice &device, const RegistryResult &created,
                     bool &absent)
{
    NetDevice held;
    const RegistryResult read = ReadDevice(server, device.devEui, held);
    if (read.ok) return "already registered";
    absent = DeviceNotFound(read.status, read.serverMessage);
    if (server.api == NetApi::V4) return created.errorText;
    if (!absent) return read.errorText;
    std::string reason = "the name " + device.name + " is already used in application " + device.applicationId;
    NetServerAccess application = server;
    application.applicationId = device.applicationId;
    NetDeviceListing listing;
    if (ListDevices(application, listing).ok)
        for (size_t i = 0; i < listing.names.size(); ++i)
            if (listing.names[i] == device.name) return reason + " by device " + listing.devEuis[i];
    return reason;
}

// Sets the keys or the session, or with completing (a device left by an unfinished run) sets
// them only when the server has none and accepts them only when they equal the unit's; then reads
// them back.
std::string WithKeysOrSession(const NetServerAccess &server, const UnitRegistration &unit, bool completing)
{
    const std::string &devEui = unit.device.devEui;
    if (unit.activation) {
        // v3 answers a device without a session with 404, v4 with 200 and no activation in it.
        std::optional<NetActivation> held;
        const auto same = [&] { return held == unit.activation ? "" : "the server holds another activation of " + devEui; };
        if (completing) {
            const RegistryResult read = ReadActivation(server, devEui, held);
            if (read.ok && held) return same();
            if (!read.ok && !DeviceNotFound(read.status, read.serverMessage)) return read.errorText;
        }
        if (RegistryResult result = ActivateDevice(server, *unit.activation); !result.ok) return result.errorText;
        if (RegistryResult result = ReadActivation(server, devEui, held); !result.ok) return result.errorText;
        return same();
    }
    NetDeviceKeys held;
    if (completing) {
        const RegistryResult read = ReadDeviceKeys(server, devEui, held);
        if (read.ok) return held == unit.keys ? "" : kOtherKeys + devEui;
        if (!DeviceNotFound(read.status, read.serverMessage)) return read.errorText;
    }
    if (RegistryResult result = SetDeviceKeys(server, devEui, unit.keys); !result.ok) return result.errorText;
    if (RegistryResult result = ReadDeviceKeys(server, devEui, held); !result.ok) return result.errorText;
    return held == unit.keys ? "" : kOtherKeys + devEui;
}

// The device as the server holds it equals the unit's.
std::string DeviceMatches(const NetServerAccess &server, const NetDevice &device)
{
    NetDevice held;
    if (RegistryResult result = ReadDevice(server, device.devEui, held); !result.ok) return result.errorText;
    // Hex and UUIDs mean the same in either letter case.
    held.devEui = Lower(held.devEui);
    if (SameId(held.applicationId, device.applicationId)) held.applicationId = device.applicationId;
    if (SameId(held.deviceProfileId, device.deviceProfileId)) held.deviceProfileId = device.deviceProfileId;
    return held == device ? "" : "the server holds another device " + device.devEui;
}

// What a registration that failed leaves on the server.
enum class Left { Nothing, Device, Unknown };

// created learns whether this call created the device, left what a failure leaves behind.
std::string Registering(const NetServerAccess &server, const UnitRegistration &unit, bool resume, bool &created,
                        Left &left)
{
    const RegistryResult made = CreateDevice(server, unit.device);
    created = made.ok;
    left = Left::Device;
    const bool maybeHeld = server.api == NetApi::V4 ? made.status == kServerFault : made.status == kConflict;
    if (!made.ok && !maybeHeld) {
        // The server checks a token's rights and the request before it writes anything: a create
        // it answered with a refusal created nothing. Without an answer nobody knows.
        left = made.status == 0 ? Left::Unknown : Left::Nothing;
        return made.errorText;
    }
    if (!made.ok) {
        bool absent = false;
        const std::string conflict = Conflict(server, unit.device, made, absent);
        if (absent) left = Left::Nothing;
        if (!resume || conflict != "already registered") return conflict;
        // The device of this unit's unfinished run: completed, not made again.
        if (std::string failure = DeviceMatches(server, unit.device); !failure.empty()) return failure;
    }
    if (std::string failure = WithKeysOrSession(server, unit, !created); !failure.empty()) return failure;
    return DeviceMatches(server, unit.device);
}

} // namespace

UnitRegistration RegistrationOf(const Identity &identity, const SiteServer &site, const std::string &about, bool abp)
{
    const auto hex = [&identity](const char *parameter) { return Lower(IdentityText(identity, parameter)); };
    UnitRegistration unit;
    unit.device = {hex("lorawan.dev_eui"), identity.name.empty() ? identity.devEui : identity.name, site.applicationId,
                   Lower(site.deviceProfileId), about};
    // A 1.0.x join is checked with the server's nwkKey alone: it gets the modem's root key.
    if (site.rootKey == "app_key") unit.keys = {hex("lorawan.app_key"), hex("lorawan.nwk_key")};
    else unit.keys = {hex("lorawan.nwk_key"), hex("lorawan.app_key")};
    if (abp)
        unit.activation = ActivationFromModem(unit.device.devEui, hex("lorawan.dev_addr"), hex("lorawan.app_key"),
                                              hex("lorawan.nwk_key"));
    return unit;
}

RegistrationEnd RegisterUnit(const NetServerAccess &server, const UnitRegistration &unit, bool resume)
{
    bool created = false;
    Left left = Left::Unknown;
    const std::string failure = Registering(server, unit, resume, created, left);
    if (failure.empty() || failure == "already registered" || failure.starts_with("the name ")) return {failure};
    const std::string &devEui = unit.device.devEui;
    if (left == Left::Nothing) return {failure + "; nothing was created on the server", true};
    if (!created) return {failure + "; " + devEui + " stays on the server", false, resume && failure.starts_with(kOtherKeys)};
    // No device may stay on the server for a unit the report calls failed.
    const RegistryResult removed = DeleteDevice(server, devEui);
    if (removed.ok) return {failure + "; removed from the server"};
    return {failure + "; " + devEui + " stays on the server: removing it failed too: " + removed.errorText};
}

IdentityLook LookOnServer(const NetServerAccess &server, const Identity &identity)
{
    NetDevice held;
    const RegistryResult result = ReadDevice(server, Lower(identity.devEui), held);
    if (result.ok) return {IdentityLook::Used, {}};
    if (DeviceNotFound(result.status, result.serverMessage)) return {IdentityLook::Free, {}};
    return {IdentityLook::Unknown, result.errorText};
}
