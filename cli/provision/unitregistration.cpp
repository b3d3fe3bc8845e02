#include "cli/provision/unitregistration.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr long kConflict = 409;


std::string Lower(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The server answers 409 both for a DevEUI it has and for a name its application has.
std::string Conflict(const NetServerAccess &server, const NetDevice &device)
{
    NetDevice held;
    const RegistryResult read = ReadDevice(server, device.devEui, held);
    if (read.ok) return "already registered";
    if (!DeviceNotFound(read.status, read.serverMessage)) return read.errorText;
    std::string reason = "the name " + device.name + " is already used in application " + device.applicationId;
    NetServerAccess application = server;
    application.applicationId = device.applicationId;
    NetDeviceListing listing;
    if (ListDevices(application, listing).ok)
        for (size_t i = 0; i < listing.names.size(); ++i)
            if (listing.names[i] == device.name) return reason + " by device " + listing.devEuis[i];
    return reason;
}

std::string Creating(const NetServerAccess &server, const NetDevice &device)
{
    const RegistryResult created = CreateDevice(server, device);
    if (created.status == kConflict) return Conflict(server, device);
    return created.errorText;
}

std::string WithKeysOrSession(const NetServerAccess &server, const UnitRegistration &unit)
{
    const std::string &devEui = unit.device.devEui;
    if (unit.activation) {
        if (RegistryResult result = ActivateDevice(server, *unit.activation); !result.ok) return result.errorText;
        NetActivation held;
        if (RegistryResult result = ReadActivation(server, devEui, held); !result.ok) return result.errorText;
        return held == *unit.activation ? "" : "the server holds another activation of " + devEui;
    }
    if (RegistryResult result = SetDeviceKeys(server, devEui, unit.keys); !result.ok) return result.errorText;
    NetDeviceKeys held;
    if (RegistryResult result = ReadDeviceKeys(server, devEui, held); !result.ok) return result.errorText;
    return held == unit.keys ? "" : "the server holds other keys of " + devEui;
}

} // namespace

UnitRegistration RegistrationOf(const Identity &identity, const SiteServer &site, const std::string &about, bool abp)
{
    const auto hex = [&identity](const char *parameter) { return Lower(IdentityText(identity, parameter)); };
    UnitRegistration unit;
    unit.device = {hex("lorawan.dev_eui"), identity.name.empty() ? identity.devEui : identity.name, site.applicationId,
                   Lower(site.deviceProfileId), about};
    unit.keys = {hex("lorawan.nwk_key"), hex("lorawan.app_key")};
    if (abp)
        unit.activation = ActivationFromModem(unit.device.devEui, hex("lorawan.dev_addr"), unit.keys.appKey,
                                              unit.keys.nwkKey);
    return unit;
}

std::string RegisterUnit(const NetServerAccess &server, const UnitRegistration &unit)
{
    if (std::string failure = Creating(server, unit.device); !failure.empty()) return failure;
    if (std::string failure = WithKeysOrSession(server, unit); !failure.empty()) return failure;
    NetDevice held;
    if (RegistryResult result = ReadDevice(server, unit.device.devEui, held); !result.ok) return result.errorText;
    // Hex and UUIDs mean the same in either letter case.
    held.devEui = Lower(held.devEui);
    held.deviceProfileId = Lower(held.deviceProfileId);
    return held == unit.device ? "" : "the server holds another device " + unit.device.devEui;
}

IdentityLook LookOnServer(const NetServerAccess &server, const Identity &identity)
{
    NetDevice held;
    const RegistryResult result = ReadDevice(server, Lower(identity.devEui), held);
    if (result.ok) return {IdentityLook::Used, {}};
    if (DeviceNotFound(result.status, result.serverMessage)) return {IdentityLook::Free, {}};
    return {IdentityLook::Unknown, result.errorText};
}
