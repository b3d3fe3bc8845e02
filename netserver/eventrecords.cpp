#include "netserver/eventrecords.h"

#include <nlohmann/json.hpp>

#include <sstream>

#include "netserver/base64.h"

namespace {

using Json = nlohmann::json;

std::string StringMember(const Json &object, const char *name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<double> NumberMember(const Json &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// The gateway with the strongest signal; its SNR and time go with its RSSI.
void TakeBestGateway(const Json &payload, EventRecord &event, std::string &gatewayTime)
{
    const auto rxInfo = payload.find("rxInfo");
    if (rxInfo == payload.end() || !rxInfo->is_array()) return;
    for (const Json &gateway : *rxInfo) {
        if (!gateway.is_object()) continue;
        const std::optional<double> rssi = NumberMember(gateway, "rssi");
        if (!rssi || (event.rssi && *event.rssi >= *rssi)) continue;
        event.rssi = rssi;
        event.snr = NumberMember(gateway, "loRaSNR");
        gatewayTime = StringMember(gateway, "time");
    }
}

void TakePayload(const Json &payload, EventRecord &event, std::string &gatewayTime)
{
    if (const auto fCnt = payload.find("fCnt"); fCnt != payload.end() && fCnt->is_number_integer())
        event.fCnt = fCnt->get<long long>();
    TakeBestGateway(payload, event, gatewayTime);
    if (const auto data = payload.find("data"); data != payload.end() && data->is_string()) {
        bytes decoded;
        if (Base64DecodeTolerant(data->get<std::string>(), decoded)) event.data = decoded;
        else event.dataBroken = true;
    }
    event.error = StringMember(payload, "error");
}

std::optional<EventRecord> ReadEvent(const std::string &line)
{
    const Json object = Json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    const auto result = object.find("result");
    if (result == object.end() || !result->is_object()) return std::nullopt;
    EventRecord event;
    event.type = StringMember(*result, "type");
    std::string gatewayTime;
    const Json payload = Json::parse(StringMember(*result, "payloadJSON"), nullptr, false);
    if (payload.is_object()) TakePayload(payload, event, gatewayTime);
    event.time = StringMember(*result, "publishedAt");
    if (event.time.empty()) event.time = gatewayTime;
    return event;
}

} // namespace

EventRecords ReadEventRecords(const std::string &stream)
{
    EventRecords records;
    std::istringstream lines(stream);
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (std::optional<EventRecord> event = ReadEvent(line)) records.events.push_back(std::move(*event));
        else ++records.broken;
    }
    return records;
}
