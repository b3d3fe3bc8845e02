/*
 * Runs getaddrinfo on a detached thread so the caller can stop waiting at a deadline. Both share
 * one Lookup through a shared_ptr, and the last holder frees it. Its destructor frees the address
 * list, so a result arriving after the caller gave up is freed too.
 */
#include "link/hostlookup.h"

#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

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

} // namespace

HostAddresses ResolveBefore(const std::string &host, const std::string &service,
                            std::chrono::steady_clock::time_point deadline)
{
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, service] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *list = nullptr;
        const int status = ::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &list);
        const std::lock_guard<std::mutex> hold(lookup->mutex);
        lookup->status = status;
        lookup->list = list;
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();

    HostAddresses addresses;
    std::unique_lock<std::mutex> hold(lookup->mutex);
    // On timeout the addresses stay default-constructed; the thread still finishes later and
    // writes into the Lookup it holds.
    if (!lookup->finished.wait_until(hold, deadline, [&] { return lookup->done; })) return addresses;
    // Done: the resolver's thread touches the look-up no more.
    addresses.status = lookup->status;
    addresses.outcome = lookup->status == 0 ? HostAddresses::Outcome::Found : HostAddresses::Outcome::Failed;
    addresses.list = lookup->list;
    // keeper keeps the Lookup, and so list, alive as long as the caller holds these addresses.
    addresses.keeper = lookup;
    return addresses;
}
