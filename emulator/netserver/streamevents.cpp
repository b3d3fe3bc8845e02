// The events of v3's event stream (GET /api/devices/{devEUI}/events), in the shapes of its
// eventlog: one {"result":{...}} object a line, the event a JSON text inside "payloadJSON", as the
// json marshaler (jsonpb, every field emitted) writes v3's integration messages.
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "emulator/air/airbase64.h"
#include "emulator/air/hextext.h"
#include "emulator/netserver/deviceapi.h"

namespace emu {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char *kGatewayId = "0000000000000001";

// Hex text (an EUI) as the base64 of its bytes, the way the server writes bytes fields.
std::string HexAsBase64(const std::string &hex)
{
    // The EUI's hex digits are decoded to bytes and written as base64, as the server writes bytes
    // fields.
    return air::Base64(air::HexBytes(hex));
}

// The id the server's event store gives an event: its milliseconds since 1970, a dash and 0.
std::string StreamId(const std::string &publishedAt)
{
    // sscanf reads at most three digits of the fraction, so ".123456" gives 123 milliseconds; with
    // no fraction the value stays 0, and fewer than six date and time fields gives "0-0".
    std::tm time{};
    int fraction = 0;
    if (std::sscanf(publishedAt.c_str(), "%d-%d-%dT%d:%d:%d.%3d", &time.tm_year, &time.tm_mon, &time.tm_mday,
                    &time.tm_hour, &time.tm_min, &time.tm_sec, &fraction) < 6)
        return "0-0";
    // tm counts years from 1900 and months from 0, so the parsed values are shifted before timegm
    // reads them as UTC.
    time.tm_year -= 1900;
    time.tm_mon -= 1;
    // For example, a time S whole seconds after 1970 with fraction .123456 gives the text of
    // S*1000+123 followed by "-0".
    return std::to_string(static_cast<long long>(timegm(&time)) * 1000 + fraction) + "-0";
}

std::string EventObject(const std::string &type, Json payload, const std::string &publishedAt)
{
    // These members go into the payload before it is serialized, so they appear inside
    // payloadJSON. For uplinks they rewrite values UplinkPayload already set; join and error
    // events get them only here.
    payload["publishedAt"] = publishedAt;
    payload["deviceProfileID"] = kDemoProfileId;
    payload["deviceProfileName"] = "class-c";
    // payloadJSON holds the dumped payload as a string, so a reader parses twice: once for the
    // line and again for this member, as StreamEventPayload does.
    const Json result = {{"type", type},
                         {"payloadJSON", payload.dump()},
                         {"publishedAt", publishedAt},
                         {"streamID", StreamId(publishedAt)}};
    // Each event is one line of compact JSON, because dump is called without an indent.
    return Json{{"result", result}}.dump();
}

// The demo's devices as the stream names them, heard by the demo gateway.
const Heard kDemoHeard{"1", "modem", "01ab23cd", -57, 9.5};

Json DeviceMembers(const std::string &devEui, const Heard &heard)
{
    // Only devEUI comes from the argument, written as base64 of its bytes; the application and
    // device names come from heard.
    return {{"applicationID", heard.applicationId},
            {"applicationName", "modems"},
            {"deviceName", heard.deviceName},
            {"devEUI", HexAsBase64(devEui)}};
}

Json RxInfo(const std::optional<std::string> &time, const Heard &heard)
{
    // A single gateway entry. time is null when no gateway time is given, and every other field is
    // written, with zeros and nulls where the demo has no value.
    return Json::array({{{"gatewayID", HexAsBase64(kGatewayId)},
                         {"time", time ? Json(*time) : Json(nullptr)},
                         {"timeSinceGPSEpoch", nullptr},
                         {"rssi", heard.rssi},
                         {"loRaSNR", heard.snr},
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

// v3's UplinkEvent (as/integration/integration.proto) as jsonpb writes it with every field:
// bytes in base64, a gateway time of null without GPS, publishedAt always there.
Json UplinkPayload(const std::string &devEui, const std::string &publishedAt, const std::string &data, unsigned fCnt,
                   const std::optional<std::string> &gatewayTime, const Heard &heard = kDemoHeard, unsigned fPort = 3)
{
    // ordered_json keeps insertion order, so the members are dumped in the order they are set
    // here.
    Json payload = DeviceMembers(devEui, heard);
    payload["rxInfo"] = RxInfo(gatewayTime, heard);
    payload["txInfo"] = TxInfo();
    payload["adr"] = true;
    payload["dr"] = 5;
    payload["fCnt"] = fCnt;
    payload["fPort"] = fPort;
    payload["data"] = data;
    payload["objectJSON"] = "";
    payload["tags"] = Json::object();
    payload["confirmedUplink"] = false;
    payload["devAddr"] = HexAsBase64(heard.devAddr);
    payload["publishedAt"] = publishedAt;
    payload["deviceProfileID"] = kDemoProfileId;
    payload["deviceProfileName"] = "class-c";
    return payload;
}

} // namespace

std::string UplinkEvent(const std::string &devEui, const std::string &publishedAt, const std::string &data,
                        unsigned fCnt, const std::optional<std::string> &gatewayTime)
{
    // Uses kDemoHeard's signal and devAddr, with port 3.
    return EventObject("up", UplinkPayload(devEui, publishedAt, data, fCnt, gatewayTime), publishedAt);
}

std::string V3JsonUplink(const std::string &devEui, const std::string &publishedAt, const std::string &data,
                         unsigned fCnt, const std::optional<std::string> &gatewayTime)
{
    // The same payload a stream event carries in payloadJSON, serialized directly without the
    // result wrapper.
    return UplinkPayload(devEui, publishedAt, data, fCnt, gatewayTime).dump();
}

std::string ErrorEvent(const std::string &devEui, const std::string &publishedAt, const std::string &error)
{
    // Codec errors are reported with frame counter 0 and the demo gateway's signal.
    return AirErrorEvent(devEui, publishedAt, "UPLINK_CODEC", error, 0, kDemoHeard);
}

std::string JoinEvent(const std::string &devEui, const std::string &publishedAt)
{
    return AirJoinEvent(devEui, publishedAt, kDemoHeard);
}

std::string AirUplinkEvent(const std::string &devEui, const std::string &publishedAt, const std::string &data,
                           unsigned fCnt, unsigned fPort, const Heard &heard)
{
    // Air uplinks carry no gateway time, so rxInfo's time is null.
    return EventObject("up", UplinkPayload(devEui, publishedAt, data, fCnt, std::nullopt, heard, fPort), publishedAt);
}

std::string AirErrorEvent(const std::string &devEui, const std::string &publishedAt, const std::string &type,
                          const std::string &error, unsigned fCnt, const Heard &heard)
{
    // Error events carry no radio data, only the device members plus type, error, counter and
    // tags.
    Json payload = DeviceMembers(devEui, heard);
    payload["type"] = type;
    payload["error"] = error;
    payload["fCnt"] = fCnt;
    payload["tags"] = Json::object();
    return EventObject("error", payload, publishedAt);
}

std::string AirJoinEvent(const std::string &devEui, const std::string &publishedAt, const Heard &heard)
{
    Json payload = DeviceMembers(devEui, heard);
    payload["devAddr"] = HexAsBase64(heard.devAddr);
    payload["rxInfo"] = RxInfo(std::nullopt, heard);
    payload["txInfo"] = TxInfo();
    payload["dr"] = 5;
    payload["tags"] = Json::object();
    return EventObject("join", payload, publishedAt);
}

std::string StreamEventPayload(const std::string &event)
{
    // Throws when event is not JSON or has no string at result.payloadJSON, because parse is
    // called with exceptions enabled and get<std::string> needs a string.
    return Json::parse(event)["result"]["payloadJSON"].get<std::string>();
}

std::vector<EmuDevice> DemoDevices()
{
    const std::string first = "0102030405060708";
    const std::string second = "1112131415161718";
    // The first device has a join and two uplinks; the second has an uplink with a gateway time
    // and then a codec error. Each list is in publishing order.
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

} // namespace emu
