#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// An HTTP server on 127.0.0.1, one connection at a time, that answers every request with
// status 200 and an event stream: the events as chunks, gapMs apart, and then silence with
// the connection kept open until the client closes it.
class EventStreamServer {
public:
    EventStreamServer(std::vector<std::string> events, int gapMs); // throws std::runtime_error
    ~EventStreamServer();
    EventStreamServer(const EventStreamServer &) = delete;
    EventStreamServer &operator=(const EventStreamServer &) = delete;

    uint16_t Port() const { return port_; }
    int64_t LastByteNs() const { return lastByteNs_; } // CLOCK_MONOTONIC when the last event went out

private:
    void Serve();
    void Answer(int connection);

    const std::vector<std::string> events_;
    const int gapMs_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<int64_t> lastByteNs_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
