/*
 * Renders a device's uplink as JSON in the shapes the network server's MQTT integration publishes,
 * and builds the topics it goes to. The short MqttUplinkJson sends v3 with the json marshaler to
 * V3JsonUplink. For every other case it fills in fixed reception values and port 3 and calls the
 * full overload. The full overload picks v4's form, built around V4DeviceInfo, or v3's json_v3
 * form. ordered_json keeps the members in the order written here.
 */
#include "emulator/netserver/mqttuplinks.h"


namespace emu {

namespace {

using Json = nlohmann::ordered_json;

// The single gateway that both forms name in rxInfo.
constexpr const char *kGatewayId = "0000000000000001";

} // namespace

Json V4DeviceInfo(const EmuDevice &device)
{
    // The tenant, application and profile names are fixed. Only the ids, the device name and the
    // lowercased DevEUI come from the device.
    return {{"tenantId", kDemoTenantId},
            {"tenantName", "ChirpStack"},
            {"applicationId", device.applicationId},
            {"applicationName", "modems"},
            {"deviceProfileId", device.deviceProfileId},
            {"deviceProfileName", "class-c"},
            {"deviceName", device.name},
            {"devEui", Lower(device.devEui)},
            {"tags", Json::object()}};
}

std::string MqttUplinkJson(ApiVersion version, const EmuDevice &device, unsigned fCnt, const std::string &data,
                           const std::string &time, V3Marshaler marshaler)
{
    if (version == ApiVersion::V3 && marshaler == V3Marshaler::Json)
        return V3JsonUplink(device.devEui, time, data, fCnt);
    // Uses fixed reception values, where a frame heard on the air supplies its own through the
    // full overload.
    const Heard demo{device.applicationId, device.name, "01ab23cd", -57, 9.5};
    return MqttUplinkJson(version, device, fCnt, 3, data, time, demo);
}

std::string MqttUplinkJson(ApiVersion version, const EmuDevice &device, unsigned fCnt, unsigned fPort,
                           const std::string &data, const std::string &time, const Heard &heard)
{
    // The deduplicationId appends fCnt, zero-padded to 12 digits, to a fixed prefix, so 101 gives
    // ...000000000101. An unsigned has at most 10 digits, so the padding count never goes
    // negative. uplinkId also reuses fCnt.
    if (version == ApiVersion::V4)
        return Json{{"deduplicationId", "0b5b8f4e-6d1c-4c2a-9e55-" + std::string(12 - std::to_string(fCnt).size(), '0') +
                                            std::to_string(fCnt)},
                    {"time", time},
                    {"deviceInfo", V4DeviceInfo(device)},
                    {"devAddr", heard.devAddr},
                    {"adr", true},
                    {"dr", 5},
                    {"fCnt", fCnt},
                    {"fPort", fPort},
                    {"confirmed", false},
                    {"data", data},
                    {"rxInfo", Json::array({{{"gatewayId", kGatewayId},
                                             {"uplinkId", fCnt},
                                             {"rssi", heard.rssi},
                                             {"snr", heard.snr},
                                             {"channel", 0},
                                             {"context", "AAAAAA=="},
                                             {"crcStatus", "CRC_OK"}}})},
                    {"txInfo",
                     {{"frequency", 868100000},
                      {"modulation",
                       {{"lora", {{"bandwidth", 125000}, {"spreadingFactor", 7}, {"codeRate", "CR_4_5"}}}}}}}}
            .dump();
    // json_v3 spells applicationID, devEUI and gatewayID in its own way. It puts the time inside
    // rxInfo, calls the SNR loRaSNR and carries the data rate in txInfo.
    return Json{{"applicationID", device.applicationId},
                {"applicationName", "modems"},
                {"deviceName", device.name},
                {"devEUI", Lower(device.devEui)},
                {"rxInfo", Json::array({{{"gatewayID", kGatewayId},
                                         {"time", time},
                                         {"rssi", heard.rssi},
                                         {"loRaSNR", heard.snr},
                                         {"channel", 0},
                                         {"rfChain", 0}}})},
                {"txInfo", {{"frequency", 868100000}, {"dr", 5}}},
                {"adr", true},
                {"fCnt", fCnt},
                {"fPort", fPort},
                {"data", data}}
        .dump();
}

std::string MqttUplinkTopic(const EmuDevice &device)
{
    return MqttEventTopic(device, "up");
}

std::string MqttEventTopic(const EmuDevice &device, const std::string &event)
{
    // The application id is used as stored and the DevEUI is lowercased, so application 1 gives
    // "application/1/device/<eui>/event/up" for an uplink.
    return "application/" + device.applicationId + "/device/" + Lower(device.devEui) + "/event/" + event;
}

} // namespace emu
