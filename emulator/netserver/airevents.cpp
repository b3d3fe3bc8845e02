/*
 * Turns the network server's verdict on one frame heard from the air into the events an
 * integration would see: MQTT topic and payload pairs, plus stream events for the v3 API. EventsOf
 * builds the shared reception details once and dispatches on the API version. Each verdict kind
 * maps to no messages or to one; a join maps to two, the join followed by the device's first
 * uplink at fCnt 0. The sequence number keeps deduplication ids distinct between calls; time and
 * radio values pass through unchanged.
 */
#include "emulator/netserver/airevents.h"

#include <cstdio>

#include "emulator/air/airbase64.h"

namespace emu {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char *kGatewayId = "0000000000000001";

std::string DeduplicationId(unsigned sequence)
{
    char text[40];
    // The sequence fills the last twelve digits, zero-padded, so 7 ends in 000000000007; the whole
    // id is 36 characters and fits the buffer.
    std::snprintf(text, sizeof text, "5f0e7b3a-9c41-4d2e-8a6b-%012u", sequence);
    return text;
}

// v4's LogEvent (integration.proto) at level ERROR.
std::string V4Log(const EmuDevice &device, const std::string &time, const char *code, const char *description,
                  Json context)
{
    // ordered_json keeps keys in insertion order, so the dump lists them exactly as written here.
    return Json{{"time", time},
                {"deviceInfo", V4DeviceInfo(device)},
                {"level", "ERROR"},
                {"code", code},
                {"description", description},
                {"context", std::move(context)}}
        .dump();
}

std::string V4Join(const EmuDevice &device, const std::string &time, const std::string &devAddr, unsigned sequence)
{
    // regionConfigId is fixed at eu868 for every join.
    return Json{{"deduplicationId", DeduplicationId(sequence)},
                {"time", time},
                {"deviceInfo", V4DeviceInfo(device)},
                {"devAddr", devAddr},
                {"regionConfigId", "eu868"}}
        .dump();
}

// v3's json_v3 marshaler: models.JoinNotification and models.ErrorNotification, ids in decimal
// strings, EUIs and DevAddr in hex, empty tags, a zero fCnt and a gateway without GPS time left out.
std::string JsonV3Join(const EmuDevice &device, const Heard &heard, unsigned sequence)
{
    // rxInfo holds one gateway entry whose uplinkID reuses the deduplication id; location is
    // explicitly null.
    return Json{{"applicationID", device.applicationId},
                {"applicationName", "modems"},
                {"deviceName", device.name},
                {"devEUI", Lower(device.devEui)},
                {"devAddr", heard.devAddr},
                {"rxInfo", Json::array({{{"gatewayID", kGatewayId},
                                         {"uplinkID", DeduplicationId(sequence)},
                                         {"name", "gateway"},
                                         {"rssi", heard.rssi},
                                         {"loRaSNR", heard.snr},
                                         {"location", nullptr}}})},
                {"txInfo", {{"frequency", 868100000}, {"dr", 5}}}}
        .dump();
}

std::string JsonV3Error(const EmuDevice &device, const std::string &type, const std::string &error, unsigned fCnt)
{
    Json message = {{"applicationID", device.applicationId},
                    {"applicationName", "modems"},
                    {"deviceName", device.name},
                    {"devEUI", Lower(device.devEui)},
                    {"type", type},
                    {"error", error}};
    // An fCnt of 0 is left out of the message, as the marshaler omits zero values.
    if (fCnt != 0) message["fCnt"] = fCnt;
    return message.dump();
}

void AddV4(AirEvents &events, const AirVerdict &verdict, const std::string &time, const Heard &heard,
           unsigned sequence)
{
    const EmuDevice &device = verdict.device;
    switch (verdict.kind) {
    case AirVerdict::Joined:
        // A join yields two messages in order: the join, then the first uplink at fCnt 0 with the
        // fixed first port and data.
        events.mqtt.push_back({MqttEventTopic(device, "join"), V4Join(device, time, verdict.devAddr, sequence)});
        events.mqtt.push_back({MqttEventTopic(device, "up"),
                               MqttUplinkJson(ApiVersion::V4, device, 0, kFirstUplinkPort, kFirstUplinkData, time, heard)});
        break;
    case AirVerdict::Uplink:
        // Uplink payload bytes are base64-encoded before going into the JSON.
        events.mqtt.push_back({MqttEventTopic(device, "up"), MqttUplinkJson(ApiVersion::V4, device, verdict.fCnt,
                                                                             verdict.fPort, air::Base64(verdict.data),
                                                                             time, heard)});
        break;
    // Under v4 the only errors reported are a join MIC failure and a reused DevNonce, as ERROR log
    // events; the DevNonce goes out as a decimal string.
    case AirVerdict::JoinMicInvalid:
        events.mqtt.push_back({MqttEventTopic(device, "log"),
                               V4Log(device, time, "UPLINK_MIC", "MIC of join-request is invalid, make sure keys are correct",
                                     {{"deduplication_id", DeduplicationId(sequence)}})});
        break;
    case AirVerdict::DevNonceUsed:
        events.mqtt.push_back({MqttEventTopic(device, "log"),
                               V4Log(device, time, "OTAA", "DevNonce has already been used",
                                     {{"deduplication_id", DeduplicationId(sequence)},
                                      {"join_eui", verdict.joinEui},
                                      {"dev_nonce", std::to_string(verdict.devNonce)}})});
        break;
    // Unheard frames and bad uplink MICs publish nothing under v4.
    case AirVerdict::Unheard:
    case AirVerdict::UplinkMicInvalid: break;
    }
}

void AddV3(AirEvents &events, const AirVerdict &verdict, V3Marshaler marshaler, const std::string &time,
           const Heard &heard, unsigned sequence)
{
    const EmuDevice &device = verdict.device;
    // Each event goes both to the stream list and to MQTT; with the Json marshaler the MQTT
    // payload is derived from the stream event, otherwise the prebuilt json_v3 text is sent.
    const auto publish = [&](const char *event, const std::string &streamEvent, const std::string &jsonV3) {
        events.stream.push_back(streamEvent);
        events.mqtt.push_back({MqttEventTopic(device, event),
                               marshaler == V3Marshaler::Json ? StreamEventPayload(streamEvent) : jsonV3});
    };
    switch (verdict.kind) {
    case AirVerdict::Joined:
        publish("join", AirJoinEvent(device.devEui, time, heard), JsonV3Join(device, heard, sequence));
        publish("up", AirUplinkEvent(device.devEui, time, kFirstUplinkData, 0, kFirstUplinkPort, heard),
                MqttUplinkJson(ApiVersion::V3, device, 0, kFirstUplinkPort, kFirstUplinkData, time, heard));
        break;
    case AirVerdict::Uplink: {
        const std::string data = air::Base64(verdict.data);
        publish("up", AirUplinkEvent(device.devEui, time, data, verdict.fCnt, verdict.fPort, heard),
                MqttUplinkJson(ApiVersion::V3, device, verdict.fCnt, verdict.fPort, data, time, heard));
        break;
    }
    // A reused DevNonce is reported with fCnt 0, so its json_v3 form has no fCnt; an uplink MIC
    // failure carries the frame's fCnt.
    case AirVerdict::DevNonceUsed:
        publish("error", AirErrorEvent(device.devEui, time, "OTAA", "validate dev-nonce error", 0, heard),
                JsonV3Error(device, "OTAA", "validate dev-nonce error", 0));
        break;
    case AirVerdict::UplinkMicInvalid:
        publish("error", AirErrorEvent(device.devEui, time, "UPLINK_MIC", "invalid MIC", verdict.fCnt, heard),
                JsonV3Error(device, "UPLINK_MIC", "invalid MIC", verdict.fCnt));
        break;
    // Unheard frames and bad join MICs publish nothing under v3, the reverse of v4 for MIC
    // failures.
    case AirVerdict::Unheard:
    case AirVerdict::JoinMicInvalid: break;
    }
}

} // namespace

AirEvents EventsOf(const AirVerdict &verdict, ApiVersion version, V3Marshaler marshaler, const std::string &time,
                   int rssi, double snr, unsigned sequence)
{
    // Reception details are gathered once and shared by every message built for this verdict.
    const Heard heard{verdict.device.applicationId, verdict.device.name, verdict.devAddr, rssi, snr};
    AirEvents events;
    if (version == ApiVersion::V4)
        AddV4(events, verdict, time, heard, sequence);
    else
        AddV3(events, verdict, marshaler, time, heard, sequence);
    return events;
}

} // namespace emu
