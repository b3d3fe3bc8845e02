#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "emulator/netserver/deviceapi.h"

namespace emu {

// The JSON forms of v3's MQTT integration (its marshaler setting): json_v3 (devEUI and gatewayID
// in hex, rxInfo[].loRaSNR, the gateway's time) and json (jsonpb of the UplinkEvent message with
// every field: EUIs in base64, publishedAt, and a gateway time of null, as a gateway without GPS
// sends it).
enum class V3Marshaler { JsonV3, Json };

// An uplink as the server's MQTT integration publishes it, in JSON: v4's form (deviceInfo,
// rxInfo[].snr, time) or one of v3's. data: base64. time: an RFC 3339 UTC time. The members
// follow v4's UplinkEvent (api/proto/integration/integration.proto, JSON as the integration
// marshals it) and v3's marshalers (internal/integration/marshaler/marshaler.go, json_v3.go).
std::string MqttUplinkJson(ApiVersion version, const EmuDevice &device, unsigned fCnt, const std::string &data,
                           const std::string &time, V3Marshaler marshaler = V3Marshaler::JsonV3);

// The same in json_v3 or v4's form for a frame heard on the air, on the port it came on.
std::string MqttUplinkJson(ApiVersion version, const EmuDevice &device, unsigned fCnt, unsigned fPort,
                           const std::string &data, const std::string &time, const Heard &heard);

// v4's DeviceInfo of every event (integration.proto), as the integration marshals it.
nlohmann::ordered_json V4DeviceInfo(const EmuDevice &device);

// The topic both versions publish a device's uplinks to, and its other events (join, log, error).
std::string MqttUplinkTopic(const EmuDevice &device);
std::string MqttEventTopic(const EmuDevice &device, const std::string &event);

} // namespace emu
