#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace air {

struct AirAddress {
    std::string host; // a dotted IPv4 address
    uint16_t port = 0;
};

// udp://HOST:PORT with a numeric IPv4 host and a port from 1 to 65535; nothing for anything else.
std::optional<AirAddress> ParseAirUrl(const std::string &url);

} // namespace air
