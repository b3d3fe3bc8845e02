/*
 * Runs a loopback HTTP server on its own thread, started by the constructor and joined by the
 * destructor. Serve accepts one connection at a time and hands it to Answer, which reads up to the
 * blank line ending the headers, sends a chunked 200 reply with one event per chunk, stamps
 * lastByteNs_ after each, then waits for the client to close. Every wait polls with a 10 ms
 * timeout and rechecks stop_, so the destructor's join returns soon after setting it.
 */
#include "bench/streamserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "bench/monotonic.h"

namespace {

constexpr int kPollMs = 10; // how soon a stopping server notices

bool Readable(int fd)
{
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, kPollMs) > 0;
}

// send may take only part of the data; MSG_NOSIGNAL turns a closed peer into a failed send instead
// of a SIGPIPE.
bool SendAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A 99-byte event plus its added newline makes a chunk headed by hex 64 and closed by CRLF.
std::string Chunk(const std::string &data)
{
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

} // namespace

EventStreamServer::EventStreamServer(std::vector<std::string> events, int gapMs)
    : events_(std::move(events)), gapMs_(gapMs)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the system picks a free one, which getsockname then reads back.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread(&EventStreamServer::Serve, this);
}

EventStreamServer::~EventStreamServer()
{
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void EventStreamServer::Serve()
{
    while (!stop_) {
        if (!Readable(listener_)) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        Answer(connection);
        ::close(connection);
    }
}

void EventStreamServer::Answer(int connection)
{
    std::string request;
    char buffer[4096];
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
        if (!Readable(connection)) continue;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, size_t(n));
    }
    if (!SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"))
        return;
    for (const std::string &event : events_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs_));
        if (!SendAll(connection, Chunk(event + "\n"))) return;
        lastByteNs_ = MonotonicNs();
    }
    while (!stop_) // silent until the client hangs up
        if (Readable(connection) && ::recv(connection, buffer, sizeof buffer, 0) <= 0) return;
}
