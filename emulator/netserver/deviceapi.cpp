#include "emulator/netserver/deviceapi.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <nlohmann/json.hpp>

namespace emu {

namespace {

using Json = nlohmann::ordered_json;

std::string EventObject(const std::string &type, const Json &payload, const std::string &publishedAt)
{
    const Json result = {{"type", type}, {"payloadJSON", payload.dump()}, {"publishedAt", publishedAt}};
    return Json{{"result", result}}.dump();
}

Json DeviceMembers(const std::string &devEui)
{
    return {{"applicationID", "1"}, {"applicationName", "modems"}, {"deviceName", "modem"}, {"devEUI", devEui}};
}

Json RxInfo(const std::string &time)
{
    return Json::array({{{"gatewayID", "0000000000000001"}, {"time", time}, {"rssi", -57}, {"loRaSNR", 9.5}}});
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

} // namespace

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

HttpAnswer ErrorAnswer(int status, int grpcCode, const std::string &message)
{
    const Json body = {{"error", message}, {"code", grpcCode}, {"message", message}, {"details", Json::array()}};
    return HttpAnswer{status, body.dump(), {}, false, {}};
}

std::string UplinkEvent(const std::string &devEui, const std::string &time,
                        const std::optional<std::string> &data, unsigned fCnt)
{
    Json payload = DeviceMembers(devEui);
    payload["rxInfo"] = RxInfo(time);
    payload["txInfo"] = {{"frequency", 868100000}, {"modulation", "LORA"}};
    payload["adr"] = true;
    payload["dr"] = 5;
    payload["fCnt"] = fCnt;
    payload["fPort"] = 3;
    payload["data"] = data ? Json(*data) : Json(nullptr);
    payload["objectJSON"] = "";
    payload["tags"] = Json::object();
    return EventObject("up", payload, time);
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
    payload["devAddr"] = "01ab23cd";
    payload["rxInfo"] = RxInfo(publishedAt);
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
          UplinkEvent(first, "2024-05-14T09:31:07.654321Z", std::nullopt, 2)}},
        {second, "modem-2",
         {UplinkEvent(second, "2024-05-14T10:00:00.000000Z", "AQI=", 7),
          ErrorEvent(second, "2024-05-14T10:00:00.100000Z", "codec returned no object")}},
    };
}

DeviceApi::DeviceApi(std::string token, std::vector<EmuDevice> devices)
    : token(std::move(token)), devices(std::move(devices))
{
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

HttpAnswer DeviceApi::Answer(const RecordedRequest &request)
{
    const std::string *authorization = request.FindHeader("Grpc-Metadata-Authorization");
    if (!authorization || *authorization != token)
        return ErrorAnswer(401, 16, "authentication failed: invalid token");

    const size_t queryAt = request.target.find('?');
    const std::string path = request.target.substr(0, queryAt);
    const std::string query = queryAt == std::string::npos ? "" : request.target.substr(queryAt + 1);
    const std::string collection = "/api/devices";
    if (path == collection) {
        if (request.method == "GET") return DeviceList(query);
        if (request.method == "POST") return Create(request.body);
        return ErrorAnswer(405, 12, "Method Not Allowed");
    }
    if (std::optional<HttpAnswer> answer = Catalogue(request.method, path)) return *answer;
    if (!path.starts_with(collection + "/")) return ErrorAnswer(404, 5, "Not Found");

    const std::string rest = path.substr(collection.size() + 1);
    const size_t slash = rest.find('/');
    const std::string devEui = PercentDecoded(rest.substr(0, slash));
    const std::string call = slash == std::string::npos ? "" : rest.substr(slash);
    bool known = false;
    for (const Route &route : kRoutes) {
        if (route.call != call) continue;
        known = true;
        if (route.method != request.method) continue;
        EmuDevice *device = Find(devEui);
        if (!device) return ErrorAnswer(404, 5, "object does not exist");
        return (this->*route.answer)(*device, request.body);
    }
    return known ? ErrorAnswer(405, 12, "Method Not Allowed") : ErrorAnswer(404, 5, "Not Found");
}

HttpAnswer DeviceApi::DeviceList(const std::string &query) const
{
    size_t limit = devices.size();
    if (query.starts_with("limit=")) std::from_chars(query.data() + 6, query.data() + query.size(), limit);
    Json result = Json::array();
    for (size_t i = 0; i < devices.size() && i < limit; ++i)
        result.push_back({{"devEUI", devices[i].devEui},
                          {"name", devices[i].name},
                          {"applicationID", devices[i].applicationId},
                          {"description", devices[i].description},
                          {"deviceProfileID", devices[i].deviceProfileId},
                          {"deviceProfileName", "class-c"},
                          {"deviceStatusBattery", 255},
                          {"deviceStatusMargin", 256},
                          {"lastSeenAt", nullptr}});
    // A 64-bit count is a JSON string in the server's answers.
    const Json body = {{"totalCount", std::to_string(devices.size())}, {"result", result}};
    return HttpAnswer{200, body.dump(), {}, false, {}};
}

HttpAnswer DeviceApi::Enqueue(EmuDevice &device, const std::string &body)
{
    const Json request = Json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("deviceQueueItem") ||
        !request["deviceQueueItem"].is_object())
        return ErrorAnswer(400, 3, "invalid request body");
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
