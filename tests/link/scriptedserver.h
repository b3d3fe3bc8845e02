#pragma once

#include <functional>
#include <string>
#include <thread>

#include "link/bytes.h"

// A TCP server on an ephemeral port of 127.0.0.1 that serves its clients, one after the other,
// with a script run in a thread of its own; for the faults a serial server can show that a real
// one will not stage.
class ScriptedServer {
public:
    // script gets the client's socket; the connection closes when it returns.
    explicit ScriptedServer(std::function<void(int client)> script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    std::string Url(const std::string &scheme) const { return scheme + "://127.0.0.1:" + std::to_string(port); }

private:
    int listener = -1;
    int port = 0;
    std::thread worker;
};

// Reads exactly count bytes from fd, or what came before timeoutMs passed.
bytes ReceiveSome(int fd, size_t count, int timeoutMs);
void SendAll(int fd, const bytes &data);
