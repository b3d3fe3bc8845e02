/*
 * A loopback server whose worker thread accepts clients one at a time and runs the script on each,
 * closing the socket after it. The file also has helpers to read with a deadline and to write a
 * whole buffer. The destructor's shutdown is what lets join return while the worker still waits.
 */
#include "tests/link/scriptedserver.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/fixtures/loopbackport.h"

ScriptedServer::ScriptedServer(std::function<void(int client)> script)
{
    listener = BoundLoopbackSocket(port);
    if (listener < 0) throw std::runtime_error("cannot bind a loopback socket");
    if (::listen(listener, 4) != 0) throw std::runtime_error("cannot listen");
    worker = std::thread([this, script] {
        for (;;) {
            pollfd watch{listener, POLLIN, 0};
            // The worker ends after 20 s without a new client, or once the shut-down listener
            // makes poll or accept fail.
            if (::poll(&watch, 1, 20000) <= 0) return;
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0) return;
            script(client);
            ::close(client);
        }
    });
}

ScriptedServer::~ScriptedServer()
{
    ::shutdown(listener, SHUT_RDWR); // wakes a worker still waiting for its client
    worker.join();
    ::close(listener);
}

bytes ReceiveSome(int fd, size_t count, int timeoutMs)
{
    bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd watch{fd, POLLIN, 0};
        // The wait shrinks with each chunk, so the whole read stays within timeoutMs. A timeout,
        // an error or the peer closing (recv gives 0) ends it with what came.
        if (left <= 0 || ::poll(&watch, 1, static_cast<int>(left)) <= 0) break;
        uint8_t chunk[512];
        const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, count - got.size()), 0);
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

void SendAll(int fd, const bytes &data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; on any failure
        // the rest is dropped without notice.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}
