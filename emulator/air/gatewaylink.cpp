/*
 * Holds one UDP socket connected to the server and closed by the destructor. Open creates it;
 * Forward wraps each heard frame in a PUSH_DATA datagram and sends it without blocking or reading
 * any reply.
 */
#include "emulator/air/gatewaylink.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace air {

GatewayLink::~GatewayLink()
{
    if (socket_ >= 0) ::close(socket_);
}

bool GatewayLink::Open(const AirAddress &server, std::string &why)
{
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port);
    inet_pton(AF_INET, server.host.c_str(), &address.sin_addr);
    if (socket_ < 0 || ::connect(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

void GatewayLink::Forward(const bytes &phyPayload)
{
    Reception reception;
    reception.phyPayload = phyPayload;
    // The concentrator's free-running microsecond counter.
    reception.tmst = uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
    // The token is preincremented, so the first datagram carries 1, and it wraps from 65535 to 0.
    const bytes datagram = PushData(++token_, kGatewayEui, reception);
    // Nobody listening (ECONNREFUSED from an earlier datagram) is a gateway's everyday lot.
    (void)::send(socket_, datagram.data(), datagram.size(), MSG_DONTWAIT);
}

} // namespace air
