/*
 * Performs each registry call as one REST request through Run. Run checks the token, runs the
 * transfer, and turns any non-2xx answer or transport failure into a RegistryResult. Its errorText
 * names the action, the object, the URL and a reason, with the token and the call's keys hidden.
 * Read wraps Run for GETs whose answer is parsed into an output, and ListDevices repeats Run page
 * by page. A 500 to a call marked readBackOnFault triggers a ReadDevice of the same DevEUI, so
 * such a call can make a second request.
 */
#include "netserver/deviceregistry.h"

#include <vector>

#include "netserver/devicelist.h"
#include "netserver/downlink.h"
#include "netserver/httptransfer.h"
#include "netserver/registrationbodies.h"
#include "netserver/transferfailure.h"
#include "netserver/urls.h"

namespace {

// One call: what it does, to which object, and the secrets its texts must never show.
struct Call {
    const char *action; // "Creating device", ...
    std::string devEui; // or the ID of the application or device profile
    // Key texts to hide from errorText; Run adds the token to these.
    std::vector<std::string> secrets;
    const char *object = "device"; // what devEui names, for messages
    bool readBackOnFault = false;  // a queue or keys request: a 500 may mean no such device
};

RegistryResult Failure(const Call &call, long status, const std::string &reason)
{
    // An empty ID, as for the device list, leaves no gap: "Listing the devices failed: ...".
    const std::string device = call.devEui.empty() ? "" : " " + ServerMessageForUser(call.devEui, {});
    return RegistryResult{false, status, std::string(call.action) + device + " failed: " + reason};
}

// Runs the call; on success answer holds the answer body.
RegistryResult Run(const NetServerAccess &server, const Call &call, const std::string &url, RestMethod method,
                   const std::string &body, std::string *answer = nullptr)
{
    // A token with a control character is refused before any request, with status 0.
    if (HoldsControlCharacter(server.token)) return Failure(call, 0, kInvalidTokenText);
    TransferOutcome outcome = RunTransfer(url, server.token, method, body, false, server.limits);
    // Success needs both a 2xx status and a completed transfer. A 2xx cut off midway falls to the
    // transport branch below.
    if (outcome.status >= 200 && outcome.status < 300 && outcome.code == CURLE_OK) {
        if (answer) *answer = std::move(outcome.body);
        return RegistryResult{true, outcome.status, {}};
    }
    // No status at all, or a 2xx with a failed transfer, is reported by the transport's reason,
    // and serverMessage stays empty.
    if (outcome.status == 0 || (outcome.code != CURLE_OK && outcome.status / 100 == 2))
        return Failure(call, outcome.status, NamingUrl(url, TransferFailureText(outcome, server.limits)));
    // Copied so that adding the token leaves call untouched.
    std::vector<std::string> secrets = call.secrets;
    secrets.push_back(server.token);
    const std::string sent = ServerErrorMessage(outcome.body);
    const Refusal refusal{call.object, call.devEui, method != rmGet, outcome.status, sent};
    // Only for calls marked readBackOnFault and only on 500. DeviceMissing issues a ReadDevice,
    // whose own Call is unmarked, so the read-back does not repeat. A read-back that fails for
    // another reason falls back to the refusal text.
    const bool missing = call.readBackOnFault && outcome.status == 500 && DeviceMissing(server, call.devEui);
    RegistryResult failure = Failure(call, outcome.status,
                                     NamingUrl(url, missing ? NoDeviceText(call.devEui) : RefusalText(refusal, secrets)));
    // Kept as sent, unlike errorText, so callers can match its words, as DeviceNotFound does.
    failure.serverMessage = sent;
    return failure;
}

template <typename Output>
RegistryResult Read(const NetServerAccess &server, const Call &call, const char *what, Output &output,
                    bool (*readAnswer)(const std::string &, Output &, NetApi))
{
    std::string answer;
    const std::string url = DeviceUrl(server.baseUrl, call.devEui, what);
    RegistryResult result = Run(server, call, url, rmGet, {}, &answer);
    // A 2xx whose answer readAnswer cannot read still fails, keeping the 2xx status.
    if (result.ok && !readAnswer(answer, output, server.api))
        return Failure(call, result.status, NamingUrl(url, "the server's answer could not be read"));
    return result;
}

} // namespace

RegistryResult CreateDevice(const NetServerAccess &server, const NetDevice &device)
{
    return Run(server, {"Creating device", device.devEui, {}}, DeviceCollectionUrl(server.baseUrl), rmPost,
               BuildDeviceBody(device, server.api));
}

RegistryResult SetDeviceKeys(const NetServerAccess &server, const std::string &devEui, const NetDeviceKeys &keys)
{
    // The keys are listed as secrets, so a server message that echoes them is shown with them
    // hidden.
    return Run(server, {"Setting the keys of device", devEui, {keys.nwkKey, keys.appKey}, "device", true},
               DeviceUrl(server.baseUrl, devEui, "/keys"), rmPost, BuildKeysBody(keys));
}

RegistryResult ActivateDevice(const NetServerAccess &server, const NetActivation &activation)
{
    // All four session keys are hidden from any error text.
    const Call call{"Activating device",
                    activation.devEui,
                    {activation.appSKey, activation.nwkSEncKey, activation.sNwkSIntKey, activation.fNwkSIntKey}};
    return Run(server, call, DeviceUrl(server.baseUrl, activation.devEui, "/activate"), rmPost,
               BuildActivationBody(activation, server.api));
}

RegistryResult DeleteDevice(const NetServerAccess &server, const std::string &devEui)
{
    return Run(server, {"Deleting device", devEui, {}}, DeviceUrl(server.baseUrl, devEui), rmDelete, {});
}

RegistryResult FlushDevNonces(const NetServerAccess &server, const std::string &devEui)
{
    return Run(server, {"Flushing the DevNonces of device", devEui, {}, "device", true},
               DeviceUrl(server.baseUrl, devEui, "/dev-nonces"), rmDelete, {});
}

RegistryResult QueueDownlink(const NetServerAccess &server, const std::string &devEui, const bytes &data,
                             bool confirmed, int fPort, std::string &queued)
{
    std::string answer;
    RegistryResult result = Run(server, {"Queueing a downlink for device", devEui, {}, "device", true},
                                QueueUrl(server.baseUrl, devEui), rmPost,
                                BuildDownlinkBody(data, confirmed, fPort, server.api), &answer);
    // queued changes only on success, and may be set to "" when the answer holds neither an fCnt
    // nor an id.
    if (result.ok) queued = QueuedItemText(answer, server.api);
    return result;
}

RegistryResult ReadDevice(const NetServerAccess &server, const std::string &devEui, NetDevice &device)
{
    // An empty what gives the device's own URL.
    return Read(server, {"Reading device", devEui, {}}, "", device, ReadDeviceAnswer);
}

RegistryResult ReadDeviceKeys(const NetServerAccess &server, const std::string &devEui, NetDeviceKeys &keys)
{
    return Read(server, {"Reading the keys of device", devEui, {}}, "/keys", keys, ReadKeysAnswer);
}

RegistryResult ReadActivation(const NetServerAccess &server, const std::string &devEui,
                              std::optional<NetActivation> &activation)
{
    const Call call{"Reading the activation of device", devEui, {}};
    std::string answer;
    const std::string url = DeviceUrl(server.baseUrl, devEui, "/activation");
    RegistryResult result = Run(server, call, url, rmGet, {}, &answer);
    if (!result.ok) return result;
    // v4 answers a device without a session with 200 and null members.
    NetActivation read;
    // This check comes first: the null members of v4's no-session answer are not a readable
    // activation. On an unreadable answer, activation keeps its earlier value.
    if (HoldsNoActivation(answer)) activation.reset();
    else if (ReadActivationAnswer(answer, read, server.api)) activation = std::move(read);
    else return Failure(call, result.status, NamingUrl(url, "the server's answer could not be read"));
    return result;
}

RegistryResult ListDevices(const NetServerAccess &server, NetDeviceListing &listing)
{
    // No ID, so the messages name no object.
    const Call call{"Listing the devices", {}, {}};
    NetDeviceListing read;
    // Each page's entries advance the offset. If the server answers 100 entries per page for 250
    // devices, the offsets are 0, 100 and 200, and the loop ends when the offset reaches 250.
    for (size_t offset = 0;;) {
        std::string answer;
        const std::string url = DevicesUrl(server.baseUrl, server.applicationId, offset, server.api);
        RegistryResult result = Run(server, call, url, rmGet, {}, &answer);
        if (!result.ok) return result;
        const DeviceListReading page = ReadDeviceList(answer, server.api);
        // A page that is not JSON or has no totalCount fails the whole listing. A totalCount of 0
        // ends it with an empty listing. A short page carries a statusText but has replaceList
        // set, so it goes on.
        if (!page.replaceList && !page.statusText.empty())
            return Failure(call, result.status, NamingUrl(url, page.statusText));
        read.devEuis.insert(read.devEuis.end(), page.devEuis.begin(), page.devEuis.end());
        read.names.insert(read.names.end(), page.names.begin(), page.names.end());
        offset += page.entries;
        // A page without entries would ask for the same page for ever.
        if (page.entries == 0 || static_cast<long long>(offset) >= page.totalCount) {
            // listing is replaced only here; any failure leaves it as it was.
            listing = std::move(read);
            return result;
        }
    }
}

bool DeviceNotFound(long status, const std::string &serverMessage)
{
    // v3's message is matched at its end, so any prefix before "not authorized" is accepted.
    return status == 404 || (status == 401 && (serverMessage.empty() || serverMessage.ends_with("not authorized")));
}

bool DeviceMissing(const NetServerAccess &server, const std::string &devEui)
{
    NetDevice held;
    const RegistryResult read = ReadDevice(server, devEui, held);
    // A read that fails for another reason, such as a timeout or a 403, does not count as missing.
    return !read.ok && DeviceNotFound(read.status, read.serverMessage);
}

std::string NoDeviceText(const std::string &devEui)
{
    return "the server has no device " + ServerMessageForUser(devEui, {});
}

std::string RefusalText(const Refusal &refusal, const std::vector<std::string> &secrets)
{
    // v4 answers 401 without a message to whatever the token's rights do not cover, a missing
    // object included; only the token's own faults (malformed, expired, no "Bearer ") have words.
    if (refusal.status == 401 && refusal.serverMessage.empty()) {
        if (refusal.write) return ServerAnsweredText(401, kNotAllowedText);
        // A read gets the wider wording because a missing object and a forbidden one look the
        // same.
        return ServerAnsweredText(401, std::string("not found or not allowed (the server has no ") + refusal.object +
                                           " " + ServerMessageForUser(refusal.id, {}) + ", or the token may not read it)");
    }
    return ServerAnsweredText(refusal.status, ServerMessageForUser(refusal.serverMessage, secrets));
}

RegistryResult ListApplicationDevices(const NetServerAccess &server, const std::string &applicationId)
{
    // No answer pointer is passed, so the body is dropped; only the status matters.
    return Run(server, {"Listing the devices of application", applicationId, {}, "application"},
               ApplicationDevicesUrl(server.baseUrl, applicationId, server.api), rmGet, {});
}

RegistryResult ReadApplication(const NetServerAccess &server, const std::string &applicationId)
{
    return Run(server, {"Reading application", applicationId, {}, "application"},
               ApplicationUrl(server.baseUrl, applicationId), rmGet, {});
}

RegistryResult ReadDeviceProfile(const NetServerAccess &server, const std::string &deviceProfileId)
{
    return Run(server, {"Reading device profile", deviceProfileId, {}, "device profile"},
               DeviceProfileUrl(server.baseUrl, deviceProfileId), rmGet, {});
}
