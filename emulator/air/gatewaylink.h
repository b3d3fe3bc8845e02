#pragma once

#include <cstdint>
#include <string>

#include "emulator/air/airurl.h"
#include "emulator/air/semtechudp.h"

namespace air {

// A gateway that forwards each frame it hears to its server as one PUSH_DATA datagram. The
// server's PUSH_ACK is not waited for: a gateway sends on whether or not anyone listens.
class GatewayLink {
public:
    GatewayLink() = default;
    ~GatewayLink();
    GatewayLink(const GatewayLink &) = delete;
    GatewayLink &operator=(const GatewayLink &) = delete;

    bool Open(const AirAddress &server, std::string &why); // false with the reason
    void Forward(const bytes &phyPayload);

private:
    int socket_ = -1;
    uint16_t token_ = 0;
};

// The emulated gateway's EUI, as its PUSH_DATA names it.
inline constexpr GatewayEui kGatewayEui{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

} // namespace air
