#pragma once

#include <string>
#include <vector>

#include "emulator/netserver/deviceapi.h"
#include "emulator/netserver/mqttuplinks.h"

namespace emu {

// What the server sends out about one frame heard on the air: MQTT messages of its integration
// and, on v3, events for the device's REST event stream ({"result":{...}} objects).
struct AirEvents {
    struct Message {
        std::string topic;
        std::string payload;
    };
    std::vector<Message> mqtt;
    std::vector<std::string> stream;
};

// The application bytes and port of the first uplink a device sends after its join accept.
inline constexpr unsigned kFirstUplinkPort = 3;
inline constexpr const char *kFirstUplinkData = "AQI=";

// The events of a verdict, as each version publishes them. v4 sends the join event as it accepts
// the join; v3's application server sends it with the first uplink of the new session; the
// emulated device's first uplink comes with the join here, the join accept's round trip left
// out. A failed join: v4 logs UPLINK_MIC ("MIC of join-request is invalid, make sure keys are
// correct") or OTAA ("DevNonce has already been used"); v3 sends an OTAA error ("validate
// dev-nonce error") for a used DevNonce and nothing for a bad MIC, which its join server refuses
// without an event; a data MIC that fails gives v3's UPLINK_MIC error ("invalid MIC") and nothing
// on v4. Taken from v4's uplink/join.rs and integration events, and from v3's network server
// (uplink/join, storage.ValidateDevNonce) and application server (integration's event types).
// time: an RFC 3339 UTC time; sequence numbers the event's deduplication id.
AirEvents EventsOf(const AirVerdict &verdict, ApiVersion version, V3Marshaler marshaler, const std::string &time,
                   int rssi, double snr, unsigned sequence);

} // namespace emu
