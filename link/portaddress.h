#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A port on a serial server: tcp://HOST:PORT (raw bytes) or rfc2217://HOST:PORT (Telnet with
// serial port control). HOST may be a name, an IPv4 address or an IPv6 address in brackets.
struct RemotePortAddress {
    bool comPortControl = false; // rfc2217://
    std::string host;            // without brackets
    std::string service;         // the port number as written, 1..65535
};

// True when path names a remote port at all (its scheme), valid or not.
bool IsRemotePortPath(const std::string &path);
// The parts of a remote port's path; nothing when it is not a well-formed one.
std::optional<RemotePortAddress> ParseRemotePort(const std::string &path);
