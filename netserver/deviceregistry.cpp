#include "netserver/deviceregistry.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "netserver/httptransfer.h"
#include "netserver/registrationbodies.h"
#include "netserver/transferfailure.h"
#include "netserver/urls.h"

namespace {

constexpr size_t kMaxMessageChars = 200;
constexpr const char *kHidden = "<hidden>";

// One call: what it does, to which device, and the secrets its texts must never show.
struct Call {
    const char *action; // "Creating device", ...
    std::string devEui;
    std::vector<std::string> secrets;
};

bool SameLetters(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// The server may echo what it was sent, in either letter case.
std::string WithoutSecrets(std::string text, const Call &call, const std::string &token)
{
    auto hide = [&text](const std::string &secret) {
        if (secret.empty()) return;
        for (;;) {
            const auto at = std::search(text.begin(), text.end(), secret.begin(), secret.end(), SameLetters);
            if (at == text.end()) return;
            text.replace(static_cast<size_t>(at - text.begin()), secret.size(), kHidden);
        }
    };
    hide(token);
    for (const std::string &secret : call.secrets) hide(secret);
    return text;
}

// The server's message on one line of printable text, cut to a readable length.
std::string Printable(const std::string &message)
{
    std::string text;
    for (const char c : message) {
        if (text.size() == kMaxMessageChars) return text + "...";
        text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    }
    return text;
}

RegistryResult Failure(const Call &call, long status, const std::string &reason)
{
    return RegistryResult{false, status, std::string(call.action) + " " + Printable(call.devEui) + " failed: " + reason};
}

// Runs the call; on success answer holds the answer body.
RegistryResult Run(const NetServerAccess &server, const Call &call, const std::string &url, RestMethod method,
                   const std::string &body, std::string *answer = nullptr)
{
    if (HoldsControlCharacter(server.token)) return Failure(call, 0, kInvalidTokenText);
    TransferOutcome outcome = RunTransfer(url, server.token, method, body, false, server.limits);
    if (outcome.status >= 200 && outcome.status < 300 && outcome.code == CURLE_OK) {
        if (answer) *answer = std::move(outcome.body);
        return RegistryResult{true, outcome.status, {}};
    }
    if (outcome.status == 0 || (outcome.code != CURLE_OK && outcome.status / 100 == 2))
        return Failure(call, outcome.status, TransferFailureText(outcome, server.limits));
    std::string reason = "the server answered " + std::to_string(outcome.status);
    const std::string message = ServerErrorMessage(outcome.body);
    if (!message.empty()) reason += ": " + Printable(WithoutSecrets(message, call, server.token));
    return Failure(call, outcome.status, reason);
}

template <typename Output>
RegistryResult Read(const NetServerAccess &server, const Call &call, const char *what, Output &output,
                    bool (*readAnswer)(const std::string &, Output &))
{
    std::string answer;
    RegistryResult result = Run(server, call, DeviceUrl(server.baseUrl, call.devEui, what), rmGet, {}, &answer);
    if (result.ok && !readAnswer(answer, output))
        return Failure(call, result.status, "the server's answer could not be read");
    return result;
}

} // namespace

RegistryResult CreateDevice(const NetServerAccess &server, const NetDevice &device)
{
    return Run(server, {"Creating device", device.devEui, {}}, DeviceCollectionUrl(server.baseUrl), rmPost,
               BuildDeviceBody(device));
}

RegistryResult SetDeviceKeys(const NetServerAccess &server, const std::string &devEui, const NetDeviceKeys &keys)
{
    return Run(server, {"Setting the keys of device", devEui, {keys.nwkKey, keys.appKey}},
               DeviceUrl(server.baseUrl, devEui, "/keys"), rmPost, BuildKeysBody(keys));
}

RegistryResult ActivateDevice(const NetServerAccess &server, const NetActivation &activation)
{
    const Call call{"Activating device",
                    activation.devEui,
                    {activation.appSKey, activation.nwkSEncKey, activation.sNwkSIntKey, activation.fNwkSIntKey}};
    return Run(server, call, DeviceUrl(server.baseUrl, activation.devEui, "/activate"), rmPost,
               BuildActivationBody(activation));
}

RegistryResult DeleteDevice(const NetServerAccess &server, const std::string &devEui)
{
    return Run(server, {"Deleting device", devEui, {}}, DeviceUrl(server.baseUrl, devEui), rmDelete, {});
}

RegistryResult ReadDevice(const NetServerAccess &server, const std::string &devEui, NetDevice &device)
{
    return Read(server, {"Reading device", devEui, {}}, "", device, ReadDeviceAnswer);
}

RegistryResult ReadDeviceKeys(const NetServerAccess &server, const std::string &devEui, NetDeviceKeys &keys)
{
    return Read(server, {"Reading the keys of device", devEui, {}}, "/keys", keys, ReadKeysAnswer);
}

RegistryResult ReadActivation(const NetServerAccess &server, const std::string &devEui, NetActivation &activation)
{
    return Read(server, {"Reading the activation of device", devEui, {}}, "/activation", activation,
                ReadActivationAnswer);
}

RegistryResult ListApplicationDevices(const NetServerAccess &server, const std::string &applicationId)
{
    return Run(server, {"Listing the devices of application", applicationId, {}},
               ApplicationDevicesUrl(server.baseUrl, applicationId), rmGet, {});
}

RegistryResult ReadApplication(const NetServerAccess &server, const std::string &applicationId)
{
    return Run(server, {"Reading application", applicationId, {}}, ApplicationUrl(server.baseUrl, applicationId),
               rmGet, {});
}

RegistryResult ReadDeviceProfile(const NetServerAccess &server, const std::string &deviceProfileId)
{
    return Run(server, {"Reading device profile", deviceProfileId, {}},
               DeviceProfileUrl(server.baseUrl, deviceProfileId), rmGet, {});
}
