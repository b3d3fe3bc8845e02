#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <thread>

#include "emulator/air/airurl.h"
#include "emulator/netserver/mqttuplinks.h"
#include "emulator/netserver/netserveremulator.h"
#include "emulator/netserver/uplinkpublisher.h"

namespace emu {

// The server's gateway bridge: takes the gateways' PUSH_DATA on a UDP port, answers each with
// PUSH_ACK, has the server check every frame in it and sends out what the server makes of it:
// to the broker when there is a publisher, and on v3 to the device's event stream as well.
class AirReception {
public:
    // publisher may be null (no integration); both must outlive this.
    AirReception(NetServerEmulator &server, UplinkPublisher *publisher, V3Marshaler marshaler = V3Marshaler::JsonV3);
    ~AirReception(); // stops
    AirReception(const AirReception &) = delete;
    AirReception &operator=(const AirReception &) = delete;

    // Port 0: an ephemeral one. False with the reason when it cannot listen.
    bool Start(const air::AirAddress &address, std::string &why);
    void Stop();
    uint16_t Port() const { return port_; }

private:
    void Serve();
    void Take(const bytes &datagram, const sockaddr_in &from);

    NetServerEmulator &server_;
    UplinkPublisher *publisher_;
    V3Marshaler marshaler_;
    int socket_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    unsigned sequence_ = 0;
    std::thread thread_;
};

} // namespace emu
