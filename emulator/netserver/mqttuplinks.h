#pragma once

#include <string>

#include "emulator/netserver/deviceapi.h"

namespace emu {

// An uplink as the server's MQTT integration publishes it, in JSON: v4's form (deviceInfo,
// rxInfo[].snr, time) or v3's json_v3 form (devEUI and gatewayID in hex, rxInfo[].loRaSNR).
// data: base64. time: an RFC 3339 UTC time. The members follow v4's UplinkEvent
// (api/proto/integration/integration.proto, JSON as the integration marshals it) and v3's
// json_v3 marshaler (internal/integration/marshaler/json_v3.go).
std::string MqttUplinkJson(ApiVersion version, const EmuDevice &device, unsigned fCnt, const std::string &data,
                           const std::string &time);

// The topic both versions publish a device's uplinks to.
std::string MqttUplinkTopic(const EmuDevice &device);

} // namespace emu
