// What both versions of the emulated server share: the device store, the route from a request to
// its version's answer, and the parts of a request read the same way by both.
#include "emulator/netserver/deviceapi.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <nlohmann/json.hpp>

namespace emu {

namespace {

using Json = nlohmann::ordered_json;

// The router answers a path with an empty segment by sending the client to the clean path.
std::optional<std::string> CleanPath(const std::string &path)
{
    // Collapses every run of slashes to one and gives nothing when the path has no "//", so the
    // caller redirects only paths that change: "/api//devices///x" becomes "/api/devices/x".
    if (path.find("//") == std::string::npos) return std::nullopt;
    std::string clean;
    for (const char c : path)
        if (c != '/' || clean.empty() || clean.back() != '/') clean += c;
    return clean;
}

} // namespace

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string PercentDecoded(const std::string &text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        // A % is decoded only when two more characters follow and both are hex digits: "%2F" gives
        // "/", while "%2" at the end or "%zz" is copied as it stands. A plus sign stays a plus.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
            decoded += static_cast<char>(value);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string QueryValue(const std::string &query, const std::string &name)
{
    size_t start = 0;
    // Running up to and including size() reads the last pair, which has no "&" after it. The first
    // pair named exactly name wins: for "limit=5&offset=10" and offset, start moves to 8 and "10"
    // is returned.
    while (start <= query.size()) {
        const size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        if (pair.starts_with(name + "=")) return PercentDecoded(pair.substr(name.size() + 1));
        start = end + 1;
    }
    return {};
}

size_t QueryNumber(const std::string &query, const std::string &name, size_t otherwise)
{
    const std::string text = QueryValue(query, name);
    size_t number = otherwise;
    // from_chars leaves number alone when no digits lead the text or the value overflows, so "abc"
    // or "-1" gives otherwise, while "12x" gives 12.
    if (!text.empty()) std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

HttpAnswer JsonAnswer(const Json &body)
{
    return HttpAnswer{200, body.dump(), {}, false, {}};
}

HttpAnswer ErrorAnswer(int status, int grpcCode, const std::string &message, ApiVersion version)
{
    // v3's body repeats the message under "error"; v4's has only code, message and an empty
    // details array.
    Json body = version == ApiVersion::V4 ? Json{{"code", grpcCode}, {"message", message}, {"details", Json::array()}}
                                          : Json{{"error", message}, {"code", grpcCode}, {"message", message},
                                                 {"details", Json::array()}};
    return HttpAnswer{status, body.dump(), {}, false, {}};
}

HttpAnswer NoRoute()
{
    HttpAnswer answer{404, "Not Found\n", {}, false, {}};
    answer.contentType = "text/plain; charset=utf-8";
    return answer;
}

DeviceApi::DeviceApi(std::string token, std::vector<EmuDevice> devices, TokenKind kind, ApiVersion version)
    : tokens{{std::move(token), kind}}, devices(std::move(devices)), version(version)
{
    // Each version starts with the demo application under its own id, owned by the demo tenant; on
    // v4, devices of application "1" move to its UUID so their ids match what v4 lists.
    applications[V4() ? kDemoApplicationUuid : "1"] = kDemoTenantId;
    if (V4())
        for (EmuDevice &device : this->devices)
            if (device.applicationId == "1") device.applicationId = kDemoApplicationUuid;
}

HttpAnswer DeviceApi::Fail(int status, int grpcCode, const std::string &message) const
{
    return ErrorAnswer(status, grpcCode, message, version);
}

HttpAnswer DeviceApi::Answer(const RecordedRequest &request, std::string *streamDevEui)
{
    const size_t queryAt = request.target.find('?');
    const std::string path = request.target.substr(0, queryAt);
    const std::string query = queryAt == std::string::npos ? "" : request.target.substr(queryAt + 1);
    // The redirect comes before routing and before the token check, so even a request without a
    // token gets the 301; the query is carried over.
    if (const std::optional<std::string> clean = CleanPath(path))
        return HttpAnswer{301, "", {"Location: " + *clean + (queryAt == std::string::npos ? "" : "?" + query)}, false, {}};

    // The gateway routes before the server checks the token: a path without a route is a 404
    // whatever the token. v3's gateway has no JSON for it; v4's proxy does.
    const HttpAnswer noRoute = V4() ? Fail(404, 5, "Not Found") : NoRoute();
    const std::string collection = "/api/devices";
    const bool tenants = V4() && path == "/api/tenants" && request.method == "GET";
    const bool catalogue = path.starts_with("/api/applications/") || path.starts_with("/api/device-profiles/");
    if (!tenants && !catalogue && path != collection && !path.starts_with(collection + "/")) return noRoute;

    const std::string *authorization = request.FindHeader("Grpc-Metadata-Authorization");
    // The token is checked only once the path has a route; a refusal is answered as it stands.
    if (std::optional<HttpAnswer> refused = V4() ? RefusedV4(authorization) : RefusedV3(authorization)) return *refused;
    if (tenants) return TenantsV4();
    if (path == collection) {
        if (request.method == "GET") return V4() ? ListV4(query) : ListV3(query);
        if (request.method == "POST") return V4() ? CreateV4(request.body) : CreateV3(request.body);
        return Fail(405, 12, "Method Not Allowed");
    }
    if (catalogue) return V4() ? CatalogueV4(request.method, path) : CatalogueV3(request.method, path);

    // The segment after "/api/devices/" is the DevEUI, percent-decoded, and the rest is the call:
    // "/api/devices/abcd/keys" gives abcd and "/keys".
    const std::string rest = path.substr(collection.size() + 1);
    const size_t slash = rest.find('/');
    const std::string devEui = PercentDecoded(rest.substr(0, slash));
    const std::string call = slash == std::string::npos ? "" : rest.substr(slash);
    bool known = false;
    // The route tables end at an entry with a null method. A call that matches under another
    // method marks the path known, giving 405 rather than the no-route 404. The device may be
    // null; each call answers an unknown DevEUI itself.
    for (const Route *route = V4() ? kV4Routes : kV3Routes; route->method; ++route) {
        if (route->call != call) continue;
        known = true;
        if (route->method != request.method) continue;
        EmuDevice *device = Find(devEui);
        HttpAnswer answer = (this->*route->answer)(device, devEui, request.body);
        // The stream's device is named as the store spells it, not as the request did.
        if (streamDevEui && answer.stream && device) *streamDevEui = device->devEui;
        return answer;
    }
    return known ? Fail(405, 12, "Method Not Allowed") : noRoute;
}

bool DeviceApi::StoreEvent(const std::string &devEui, const std::string &event)
{
    EmuDevice *device = Find(devEui);
    if (!device) return false;
    device->events.push_back(event);
    // Only the newest kStoredEvents are kept: an eleventh event erases the oldest one.
    if (device->events.size() > kStoredEvents)
        device->events.erase(device->events.begin(), device->events.end() - kStoredEvents);
    return true;
}

void DeviceApi::AddApplication(const std::string &id, const std::string &tenant)
{
    applications[Lower(id)] = tenant.empty() ? kDemoTenantId : tenant;
}

void DeviceApi::AddDeviceProfile(const std::string &id)
{
    deviceProfiles.insert(Lower(id));
}

void DeviceApi::AddToken(const std::string &token, TokenKind kind)
{
    tokens[token] = kind;
}

EmuDevice *DeviceApi::Find(const std::string &devEui)
{
    // DevEUIs are compared case-insensitively; the first device that matches is returned.
    for (EmuDevice &device : devices)
        if (Lower(device.devEui) == Lower(devEui)) return &device;
    return nullptr;
}

const std::string *DeviceApi::TenantOf(const std::string &applicationId) const
{
    const auto found = applications.find(Lower(applicationId));
    return found == applications.end() ? nullptr : &found->second;
}

void DeviceApi::Remove(EmuDevice &device)
{
    // device must be an element of devices, since its index comes from its address; its nextFCnt
    // entry goes with it, and pointers to later devices no longer refer to the same ones.
    nextFCnt.erase(Lower(device.devEui));
    devices.erase(devices.begin() + (&device - devices.data()));
}

} // namespace emu
