#include "emulator/air/airurl.h"

#include <arpa/inet.h>

#include <charconv>

namespace air {

std::optional<AirAddress> ParseAirUrl(const std::string &url)
{
    const std::string scheme = "udp://";
    if (!url.starts_with(scheme)) return std::nullopt;
    const size_t colon = url.rfind(':');
    // A url with no port finds only the scheme's colon at index 3, before the host starts, and is
    // rejected.
    if (colon < scheme.size()) return std::nullopt;
    AirAddress address{url.substr(scheme.size(), colon - scheme.size())};
    in_addr parsed{};
    if (inet_pton(AF_INET, address.host.c_str(), &parsed) != 1) return std::nullopt;
    const char *first = url.data() + colon + 1;
    const char *last = url.data() + url.size();
    unsigned port = 0;
    const auto [end, error] = std::from_chars(first, last, port);
    if (error != std::errc{} || end != last || first == last || port == 0 || port > 65535) return std::nullopt;
    address.port = uint16_t(port);
    return address;
}

} // namespace air
