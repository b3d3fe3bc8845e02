#include "emulator/netserver/deviceapi.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

namespace emu {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char *kGatewayId = "0000000000000001";

// Hex text (an EUI) as the base64 of its bytes, the way the server writes bytes fields.
std::string HexAsBase64(const std::string &hex)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        unsigned value = 0;
        std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        bytes.push_back(value);
    }
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned group = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                               (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += i + 1 < bytes.size() ? kAlphabet[group >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return text;
}

// The id the server's event store gives an event: its milliseconds since 1970, a dash and 0.
std::string StreamId(const std::string &publishedAt)
{
    std::tm time{};
    int fraction = 0;
    if (std::sscanf(publishedAt.c_str(), "%d-%d-%dT%d:%d:%d.%3d", &time.tm_year, &time.tm_mon, &time.tm_mday,
                    &time.tm_hour, &time.tm_min, &time.tm_sec, &fraction) < 6)
        return "0-0";
    time.tm_year -= 1900;
    time.tm_mon -= 1;
    return std::to_string(static_cast<long long>(timegm(&time)) * 1000 + fraction) + "-0";
}

std::string EventObject(const std::string &type, Json payload, const std::string &publishedAt)
{
    payload["publishedAt"] = publishedAt;
    payload["deviceProfileID"] = kDemoProfileId;
    payload["deviceProfileName"] = "class-c";
    const Json result = {{"type", type},
                         {"payloadJSON", payload.dump()},
                         {"publishedAt", publishedAt},
                         {"streamID", StreamId(publishedAt)}};
    return Json{{"result", result}}.dump();
}

Json DeviceMembers(const std::string &devEui)
{
    return {{"applicationID", "1"},
            {"applicationName", "modems"},
            {"deviceName", "modem"},
            {"devEUI", HexAsBase64(devEui)}};
}

Json RxInfo(const std::optional<std::string> &time)
{
    return Json::array({{{"gatewayID", HexAsBase64(kGatewayId)},
                         {"time", time ? Json(*time) : Json(nullptr)},
                         {"timeSinceGPSEpoch", nullptr},
                         {"rssi", -57},
                         {"loRaSNR", 9.5},
                         {"channel", 0},
                         {"rfChain", 0},
                         {"board", 0},
                         {"antenna", 0},
                         {"location", nullptr},
                         {"fineTimestampType", "NONE"},
                         {"context", "AAAAAA=="},
                         {"uplinkID", "AAAAAAAAAAAAAAAAAAAAAA=="},
                         {"crcStatus", "CRC_OK"}}});
}

Json TxInfo()
{
    return {{"frequency", 868100000},
            {"modulation", "LORA"},
            {"loRaModulationInfo",
             {{"bandwidth", 125}, {"spreadingFactor", 7}, {"codeRate", "4/5"}, {"polarizationInversion", false}}}};
}

std::string PercentDecoded(const std::string &text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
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

// The value of one parameter of a query, "" when it is not there.
std::string QueryValue(const std::string &query, const std::string &name)
{
    size_t start = 0;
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
    if (!text.empty()) std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

// The router answers a path with an empty segment by sending the client to the clean path.
std::optional<std::string> CleanPath(const std::string &path)
{
    if (path.find("//") == std::string::npos) return std::nullopt;
    std::string clean;
    for (const char c : path)
        if (c != '/' || clean.empty() || clean.back() != '/') clean += c;
    return clean;
}

} // namespace

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

HttpAnswer ErrorAnswer(int status, int grpcCode, const std::string &message, ApiVersion version)
{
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

std::string UplinkEvent(const std::string &devEui, const std::string &publishedAt, const std::string &data,
                        unsigned fCnt, const std::optional<std::string> &gatewayTime)
{
    Json payload = DeviceMembers(devEui);
    payload["rxInfo"] = RxInfo(gatewayTime);
    payload["txInfo"] = TxInfo();
    payload["adr"] = true;
    payload["dr"] = 5;
    payload["fCnt"] = fCnt;
    payload["fPort"] = 3;
    payload["data"] = data;
    payload["objectJSON"] = "";
    payload["tags"] = Json::object();
    payload["confirmedUplink"] = false;
    payload["devAddr"] = "AasjzQ==";
    return EventObject("up", payload, publishedAt);
}

std::string ErrorEvent(const std::string &devEui, const std::string &publishedAt, const std::string &error)
{
    Json payload = DeviceMembers(devEui);
    payload["type"] = "UPLINK_CODEC";
    payload["error"] = error;
    payload["fCnt"] = 0;
    payload["tags"] = Json::object();
    return EventObject("error", payload, publishedAt);
}

std::string JoinEvent(const std::string &devEui, const std::string &publishedAt)
{
    Json payload = DeviceMembers(devEui);
    payload["devAddr"] = "AasjzQ==";
    payload["rxInfo"] = RxInfo(std::nullopt);
    payload["txInfo"] = TxInfo();
    payload["dr"] = 5;
    payload["tags"] = Json::object();
    return EventObject("join", payload, publishedAt);
}

std::vector<EmuDevice> DemoDevices()
{
    const std::string first = "0102030405060708";
    const std::string second = "1112131415161718";
    return {
        {first, "modem-1",
         {JoinEvent(first, "2024-05-14T09:20:00.000000Z"),
          UplinkEvent(first, "2024-05-14T09:21:07.123456Z", "BAMxxQAIWpg=", 1),
          UplinkEvent(first, "2024-05-14T09:31:07.654321Z", "", 2)}},
        {second, "modem-2",
         {UplinkEvent(second, "2024-05-14T10:00:00.000000Z", "AQI=", 7, "2024-05-14T09:59:59.998000Z"),
          ErrorEvent(second, "2024-05-14T10:00:00.100000Z", "codec returned no object")}},
    };
}

DeviceApi::DeviceApi(std::string token, std::vector<EmuDevice> devices, TokenKind kind, ApiVersion version)
    : token(std::move(token)), devices(std::move(devices)), kind(kind), version(version),
      applications{V4() ? kDemoApplicationUuid : "1"}
{
    if (V4())
        for (EmuDevice &device : this->devices)
            if (device.applicationId == "1") device.applicationId = kDemoApplicationUuid;
}

HttpAnswer DeviceApi::Fail(int status, int grpcCode, const std::string &message) const
{
    return ErrorAnswer(status, grpcCode, message, version);
}

// Only v4 has tenants. An API key (a tenant's) may not list them.
HttpAnswer DeviceApi::Tenants() const
{
    if (kind == TokenKind::ApiKey) return Fail(401, 16, "Unauthenticated");
    const Json tenant = {{"id", kDemoTenantId},
                         {"createdAt", "2024-05-14T09:00:00.000000Z"},
                         {"updatedAt", "2024-05-14T09:00:00.000000Z"},
                         {"name", "ChirpStack"},
                         {"canHaveGateways", true},
                         {"privateGatewaysUp", false},
                         {"privateGatewaysDown", false},
                         {"maxGatewayCount", 0},
                         {"maxDeviceCount", 0}};
    return HttpAnswer{200, Json{{"totalCount", 1}, {"result", Json::array({tenant})}}.dump(), {}, false, {}};
}

const DeviceApi::Route DeviceApi::kRoutes[] = {
    {"GET", "", &DeviceApi::Get},
    {"DELETE", "", &DeviceApi::Delete},
    {"POST", "/keys", &DeviceApi::SetKeys},
    {"GET", "/keys", &DeviceApi::GetKeys},
    {"POST", "/activate", &DeviceApi::Activate},
    {"GET", "/activation", &DeviceApi::GetActivation},
    {"POST", "/queue", &DeviceApi::Enqueue},
    {"GET", "/events", &DeviceApi::Events},
};

HttpAnswer DeviceApi::Answer(const RecordedRequest &request, std::string *streamDevEui)
{
    const size_t queryAt = request.target.find('?');
    const std::string path = request.target.substr(0, queryAt);
    const std::string query = queryAt == std::string::npos ? "" : request.target.substr(queryAt + 1);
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
    if (!authorization || *authorization != token)
        return V4() ? Fail(401, 16, "Unauthenticated") : Fail(401, 16, "authentication failed: invalid token");
    if (tenants) return Tenants();
    if (path == collection) {
        if (request.method == "GET") return DeviceList(query);
        if (request.method == "POST") return Create(request.body);
        return Fail(405, 12, "Method Not Allowed");
    }
    if (std::optional<HttpAnswer> answer = Catalogue(request.method, path)) return *answer;

    const std::string rest = path.substr(collection.size() + 1);
    const size_t slash = rest.find('/');
    const std::string devEui = PercentDecoded(rest.substr(0, slash));
    const std::string call = slash == std::string::npos ? "" : rest.substr(slash);
    bool known = false;
    for (const Route &route : kRoutes) {
        // v4 has no event stream over REST: its events go out over MQTT.
        if (route.call != call || (V4() && route.answer == &DeviceApi::Events)) continue;
        known = true;
        if (route.method != request.method) continue;
        EmuDevice *device = Find(devEui);
        if (!device) return UnknownObject(devEui);
        if (streamDevEui && route.answer == &DeviceApi::Events) *streamDevEui = device->devEui;
        return (this->*route.answer)(*device, request.body);
    }
    return known ? Fail(405, 12, "Method Not Allowed") : noRoute;
}

bool DeviceApi::StoreEvent(const std::string &devEui, const std::string &event)
{
    EmuDevice *device = Find(devEui);
    if (!device) return false;
    device->events.push_back(event);
    if (device->events.size() > kStoredEvents)
        device->events.erase(device->events.begin(), device->events.end() - kStoredEvents);
    return true;
}

// The access check comes before the object is looked up: an administrator may see every device,
// application and profile and is told it does not exist, an API key sees only its own and is told
// it may not.
HttpAnswer DeviceApi::UnknownObject(const std::string &id) const
{
    if (V4()) {
        if (kind == TokenKind::ApiKey) return Fail(401, 16, "");
        return Fail(404, 5, "Object does not exist (id: " + Lower(id) + ")");
    }
    if (kind == TokenKind::ApiKey) return Fail(401, 16, "authentication failed: not authorized");
    return Fail(404, 5, "object does not exist");
}

HttpAnswer DeviceApi::DeviceList(const std::string &query) const
{
    const std::string applicationId = QueryValue(query, Name("applicationID", "applicationId"));
    const bool filtered = !applicationId.empty() && applicationId != "0";
    if (V4() && applicationId.size() != 36)
        return Fail(400, 3, "invalid length: expected length 32 for simple format, found " +
                                std::to_string(applicationId.size()));
    if (!filtered && kind == TokenKind::ApiKey) return Fail(500, 2, "subject must be user");
    std::vector<const EmuDevice *> listed;
    for (const EmuDevice &device : devices)
        if (!filtered || device.applicationId == applicationId) listed.push_back(&device);
    std::ranges::stable_sort(listed, {}, [](const EmuDevice *device) { return device->name; });
    const size_t limit = QueryNumber(query, "limit", 0);
    const size_t offset = QueryNumber(query, "offset", 0);
    Json result = Json::array();
    for (size_t i = offset; i < listed.size() && i - offset < limit; ++i) {
        if (V4()) {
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
            continue;
        }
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
    }
    // A 64-bit count is a JSON string in v3's answers; v4's is 32 bits, a JSON number.
    const Json count = V4() ? Json(listed.size()) : Json(std::to_string(listed.size()));
    const Json body = {{"totalCount", count}, {"result", result}};
    return HttpAnswer{200, body.dump(), {}, false, {}};
}

HttpAnswer DeviceApi::Enqueue(EmuDevice &device, const std::string &body)
{
    const Json request = Json::parse(body, nullptr, false);
    const char *item = Name("deviceQueueItem", "queueItem");
    if (request.is_discarded() || !request.is_object() || !request.contains(item) || !request[item].is_object())
        return V4() ? Fail(400, 3, "queue_item is missing") : Fail(400, 3, "invalid request body");
    if (V4()) {
        char id[40];
        std::snprintf(id, sizeof id, "9b1e5a3c-0d4f-4e2a-8c61-%012x", ++queued);
        return HttpAnswer{200, Json{{"id", id}}.dump(), {}, false, {}};
    }
    unsigned &fCnt = nextFCnt[Lower(device.devEui)];
    return HttpAnswer{200, Json{{"fCnt", fCnt++}}.dump(), {}, false, {}};
}

HttpAnswer DeviceApi::Events(EmuDevice &device, const std::string &)
{
    HttpAnswer answer{200, "", {}, true, {}};
    for (const std::string &event : device.events) answer.chunks.push_back(event + "\n");
    return answer;
}

EmuDevice *DeviceApi::Find(const std::string &devEui)
{
    for (EmuDevice &device : devices)
        if (Lower(device.devEui) == Lower(devEui)) return &device;
    return nullptr;
}

} // namespace emu
