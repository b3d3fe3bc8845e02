/*
 * Resolves a host name on a detached thread while the caller waits on a condition variable for at
 * most the timeout. Both sides hold the Lookup through a shared_ptr, so whichever finishes last
 * frees it. A thread that outlasts the wait still writes its result into a Lookup that nobody
 * reads any more.
 */
#include "netserver/hostlookup.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int result = 0;
};

} // namespace

bool ResolvesWithin(const std::string &host, long timeoutMs, std::string &why)
{
    const auto lookup = std::make_shared<Lookup>();
    // host is captured by value because the thread may outlive the caller's string.
    std::thread([lookup, host] {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (found) ::freeaddrinfo(found);
        const std::lock_guard guard(lookup->lock);
        lookup->finished = true;
        lookup->result = result;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock guard(lookup->lock);
    if (!lookup->done.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return lookup->finished; })) {
        why = "cannot resolve " + host + " within " + std::to_string(timeoutMs) + " ms";
        return false;
    }
    if (lookup->result != 0) {
        why = ::gai_strerror(lookup->result);
        return false;
    }
    return true;
}
