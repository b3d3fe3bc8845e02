#include "emulator/netserver/mqttuplinks.h"

#include <nlohmann/json.hpp>

namespace emu {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char *kGatewayId = "0000000000000001";

} // namespace

std::string MqttUplinkJson(ApiVersion version, const EmuDevice &device, unsigned fCnt, const std::string &data,
                           const std::string &time, V3Marshaler marshaler)
{
    if (version == ApiVersion::V3 && marshaler == V3Marshaler::Json)
        return V3JsonUplink(device.devEui, time, data, fCnt);
    if (version == ApiVersion::V4)
        return Json{{"deduplicationId", "0b5b8f4e-6d1c-4c2a-9e55-" + std::string(12 - std::to_string(fCnt).size(), '0') +
                                            std::to_string(fCnt)},
                    {"time", time},
                    {"deviceInfo",
                     {{"tenantId", kDemoTenantId},
                      {"tenantName", "ChirpStack"},
                      {"applicationId", device.applicationId},
                      {"applicationName", "modems"},
                      {"deviceProfileId", device.deviceProfileId},
                      {"deviceProfileName", "class-c"},
                      {"deviceName", device.name},
                      {"devEui", Lower(device.devEui)},
                      {"tags", Json::object()}}},
                    {"devAddr", "01ab23cd"},
                    {"adr", true},
                    {"dr", 5},
                    {"fCnt", fCnt},
                    {"fPort", 3},
                    {"confirmed", false},
                    {"data", data},
                    {"rxInfo", Json::array({{{"gatewayId", kGatewayId},
                                             {"uplinkId", fCnt},
                                             {"rssi", -57},
                                             {"snr", 9.5},
                                             {"channel", 0},
                                             {"context", "AAAAAA=="},
                                             {"crcStatus", "CRC_OK"}}})},
                    {"txInfo",
                     {{"frequency", 868100000},
                      {"modulation",
                       {{"lora", {{"bandwidth", 125000}, {"spreadingFactor", 7}, {"codeRate", "CR_4_5"}}}}}}}}
            .dump();
    return Json{{"applicationID", device.applicationId},
                {"applicationName", "modems"},
                {"deviceName", device.name},
                {"devEUI", Lower(device.devEui)},
                {"rxInfo", Json::array({{{"gatewayID", kGatewayId},
                                         {"time", time},
                                         {"rssi", -57},
                                         {"loRaSNR", 9.5},
                                         {"channel", 0},
                                         {"rfChain", 0}}})},
                {"txInfo", {{"frequency", 868100000}, {"dr", 5}}},
                {"adr", true},
                {"fCnt", fCnt},
                {"fPort", 3},
                {"data", data}}
        .dump();
}

std::string MqttUplinkTopic(const EmuDevice &device)
{
    return "application/" + device.applicationId + "/device/" + Lower(device.devEui) + "/event/up";
}

} // namespace emu
