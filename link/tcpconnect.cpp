/*
 * Resolves a host and service before a deadline, then tries each resolved address in turn with a
 * non-blocking connect whose completion is awaited with poll. ConnectOne turns each attempt into
 * one error number, and ConnectBefore keeps the last of them to word the cause. All addresses
 * share the one deadline, so a timeout on any of them ends the search.
 */
#include "link/tcpconnect.h"

#include "link/hostlookup.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline)
{
    // Rounded up, so 0.3 ms left still gives poll 1 ms rather than a zero timeout; a deadline
    // already past gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// 0 when connected, else the error number (ETIMEDOUT when the deadline came first).
int ConnectOne(int fd, const addrinfo &address, Clock::time_point deadline)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    pollfd watch{fd, POLLOUT, 0};
    for (;;) {
        const int ready = ::poll(&watch, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // Zero means the deadline came with the connection still pending; any other poll error is
        // reported as a timeout too.
        if (ready <= 0) return ETIMEDOUT;
        int error = 0;
        socklen_t size = sizeof error;
        // A writable socket only says the attempt has finished; SO_ERROR tells whether it
        // succeeded (0) or why it failed.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

} // namespace

int ConnectBefore(const std::string &host, const std::string &service, Clock::time_point deadline, std::string &cause)
{
    const HostAddresses addresses = ResolveBefore(host, service, deadline);
    if (addresses.outcome == HostAddresses::Outcome::TimedOut) {
        cause = "name \"" + host + "\" not resolved within " + std::to_string(kRemoteOpenLimit.count()) + " s";
        return -1;
    }
    if (addresses.outcome == HostAddresses::Outcome::Failed) {
        cause = "name \"" + host + "\" not resolved (" + ::gai_strerror(addresses.status) + ")";
        return -1;
    }
    // If the loop never runs, the cause reads as no connection in time.
    int lastError = ETIMEDOUT;
    for (const addrinfo *address = addresses.list; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        lastError = ConnectOne(fd, *address, deadline);
        if (lastError == 0) return fd;
        ::close(fd);
        // The deadline is shared, so after a timeout no later address has time left.
        if (lastError == ETIMEDOUT) break;
    }
    if (lastError == ECONNREFUSED) cause = "connection refused";
    else if (lastError == ETIMEDOUT) cause = "no connection within " + std::to_string(kRemoteOpenLimit.count()) + " s";
    else cause = std::strerror(lastError);
    return -1;
}
