/*
 * Runs the gateway bridge on a thread of its own. Start binds the UDP socket, reads back its port
 * and opens a stop pipe, then launches Serve, which polls both descriptors. Each datagram read
 * goes to Take, which parses PUSH_DATA, acknowledges it to its sender and has the server judge
 * every reception. Take then sends the resulting events to the device's stream and, when there is
 * a publisher, to the broker. Stop wakes the thread through the pipe, joins it and only then
 * closes the descriptors; the destructor calls Stop.
 */
#include "emulator/netserver/airreception.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emulator/air/semtechudp.h"
#include "emulator/netserver/airevents.h"
#include "emulator/netserver/utcnow.h"

namespace emu {

AirReception::AirReception(NetServerEmulator &server, UplinkPublisher *publisher, V3Marshaler marshaler)
    : server_(server), publisher_(publisher), marshaler_(marshaler)
{
}

AirReception::~AirReception()
{
    Stop();
}

bool AirReception::Start(const air::AirAddress &address, std::string &why)
{
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(address.port);
    inet_pton(AF_INET, address.host.c_str(), &local.sin_addr);
    socklen_t length = sizeof local;
    // Each step runs only if the one before succeeded; getsockname reads back the port actually
    // bound, which Port then reports when port 0 asked for an ephemeral one.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr *>(&local), &length) != 0 ||
        ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        return false;
    }
    port_ = ntohs(local.sin_port);
    thread_ = std::thread(&AirReception::Serve, this);
    return true;
}

void AirReception::Stop()
{
    if (thread_.joinable()) {
        // A single byte is enough, since Serve returns on any event on the pipe; the write is
        // retried only while a signal interrupts it.
        while (::write(stopPipe_[1], "x", 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    // Closing only after the join keeps the thread off closed descriptors, and the reset to -1
    // means a later Stop, such as the destructor's, closes nothing twice.
    for (int *fd : {&socket_, &stopPipe_[0], &stopPipe_[1]})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

void AirReception::Serve()
{
    bytes datagram(65536);
    for (;;) {
        pollfd watched[2] = {{socket_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // Any poll failure other than an interrupted call ends the thread.
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
        if (watched[1].revents) return;
        if (!(watched[0].revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&from),
                                       &fromLength);
        if (got > 0) Take(bytes(datagram.begin(), datagram.begin() + got), from);
    }
}

void AirReception::Take(const bytes &datagram, const sockaddr_in &from)
{
    // A datagram that is not PUSH_DATA gets no acknowledgement and reaches the server not at all.
    const std::optional<air::PushDataPacket> packet = air::ReadPushData(datagram);
    if (!packet) return;
    const bytes ack = air::PushAck(packet->token);
    (void)::sendto(socket_, ack.data(), ack.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&from),
                   sizeof from);
    for (const air::Reception &reception : packet->received) {
        const AirVerdict verdict = server_.Hear(reception.phyPayload);
        const AirEvents events = EventsOf(verdict, server_.Version(), marshaler_, NowUtc(), reception.rssi,
                                          reception.lsnr, ++sequence_);
        for (const std::string &event : events.stream) server_.PushEvent(verdict.device.devEui, event);
        if (publisher_)
            for (const AirEvents::Message &message : events.mqtt) publisher_->Publish(message.topic, message.payload);
    }
}

} // namespace emu
