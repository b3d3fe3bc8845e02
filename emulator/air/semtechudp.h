#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/bytes.h"

namespace air {

// The Semtech packet-forwarder protocol, version 2, as a gateway speaks it to its server.
using GatewayEui = std::array<uint8_t, 8>;

// What a gateway heard, one rxpk object.
struct Reception {
    bytes phyPayload;
    uint32_t tmst = 0;
    double freq = 868.1;
    int chan = 0;
    std::string datr = "SF7BW125";
    std::string codr = "4/5";
    int rssi = -61;
    double lsnr = 7.5;
};

// PUSH_DATA: 0x02, the token, 0x00, the gateway's EUI, then {"rxpk":[...]} with one packet.
bytes PushData(uint16_t token, const GatewayEui &gateway, const Reception &reception);

struct PushDataPacket {
    uint16_t token = 0;
    GatewayEui gateway{};
    std::vector<Reception> received; // packets with a good CRC (stat 1) only
};
// Nothing for a datagram that is not a well-formed version 2 PUSH_DATA.
std::optional<PushDataPacket> ReadPushData(const bytes &datagram);

// The server's PUSH_ACK to a PUSH_DATA: 0x02, the token, 0x01.
bytes PushAck(uint16_t token);

} // namespace air
