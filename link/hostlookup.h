#pragma once

#include <netdb.h>

#include <chrono>
#include <memory>
#include <string>

// The addresses of a host as the system resolver gives them, looked up within a time limit.
struct HostAddresses {
    enum class Outcome { Found, Failed, TimedOut };
    Outcome outcome = Outcome::TimedOut;
    int status = 0;                  // getaddrinfo's error when Failed
    const addrinfo *list = nullptr;  // when Found; lives as long as this
    std::shared_ptr<void> keeper;    // owns list
};

// The system resolver has no time limit of its own, so it runs aside; a look-up still running
// at the deadline is left to finish on its own thread and free its result. service may be empty.
HostAddresses ResolveBefore(const std::string &host, const std::string &service,
                            std::chrono::steady_clock::time_point deadline);
