#include "link/tcpconnect.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The system resolver has no time limit of its own, so it runs aside; a look-up still running
// at the deadline is left to finish on its own and free its result.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int status = 0;
    addrinfo *list = nullptr;
    ~Lookup()
    {
        if (list) ::freeaddrinfo(list);
    }
};

std::shared_ptr<Lookup> StartLookup(const std::string &host, const std::string &service)
{
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, service] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *list = nullptr;
        const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        const std::lock_guard<std::mutex> hold(lookup->mutex);
        lookup->status = status;
        lookup->list = list;
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();
    return lookup;
}

int MillisecondsLeft(Clock::time_point deadline)
{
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
        if (ready <= 0) return ETIMEDOUT;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

} // namespace

int ConnectBefore(const std::string &host, const std::string &service, Clock::time_point deadline, std::string &cause)
{
    const std::shared_ptr<Lookup> lookup = StartLookup(host, service);
    {
        std::unique_lock<std::mutex> hold(lookup->mutex);
        if (!lookup->finished.wait_until(hold, deadline, [&] { return lookup->done; })) {
            cause = "name \"" + host + "\" not resolved within " + std::to_string(kRemoteOpenLimit.count()) + " s";
            return -1;
        }
    }
    if (lookup->status != 0) {
        cause = "name \"" + host + "\" not resolved (" + ::gai_strerror(lookup->status) + ")";
        return -1;
    }
    int lastError = ETIMEDOUT;
    for (const addrinfo *address = lookup->list; address; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        lastError = ConnectOne(fd, *address, deadline);
        if (lastError == 0) return fd;
        ::close(fd);
        if (lastError == ETIMEDOUT) break;
    }
    if (lastError == ECONNREFUSED) cause = "connection refused";
    else if (lastError == ETIMEDOUT) cause = "no connection within " + std::to_string(kRemoteOpenLimit.count()) + " s";
    else cause = std::strerror(lastError);
    return -1;
}
