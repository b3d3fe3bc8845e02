#include "link/portaddress.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char *kRawScheme = "tcp://";
constexpr const char *kComPortScheme = "rfc2217://";

bool StartsWith(const std::string &text, const std::string &prefix)
{
    // compare clips the count to text's length, so a text shorter than the prefix simply does not
    // match.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsPortNumber(const std::string &text)
{
    // Rejecting more than five digits keeps stol from overflowing; "65536" passes the digit check
    // but fails the range, and "0" fails it too.
    if (text.empty() || text.size() > 5) return false;
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) return false;
    const long value = std::stol(text);
    return value >= 1 && value <= 65535;
}

bool IsHostName(const std::string &host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_';
    });
}

} // namespace

bool IsRemotePortPath(const std::string &path)
{
    return StartsWith(path, kRawScheme) || StartsWith(path, kComPortScheme);
}

std::optional<RemotePortAddress> ParseRemotePort(const std::string &path)
{
    RemotePortAddress address;
    std::string rest;
    if (StartsWith(path, kRawScheme)) {
        rest = path.substr(std::string(kRawScheme).size());
    } else if (StartsWith(path, kComPortScheme)) {
        address.comPortControl = true;
        rest = path.substr(std::string(kComPortScheme).size());
    } else {
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back(); // as a browser would accept it

    size_t colon = std::string::npos;
    // A bracketed host is IPv6 text: "[::1]:502" gives close = 4, host "::1" and the colon at 5.
    // The ']' must be followed directly by ':'.
    if (StartsWith(rest, "[")) {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
        address.host = rest.substr(1, close - 1);
        colon = close + 1;
        const bool ipv6Text = !address.host.empty() && std::all_of(address.host.begin(), address.host.end(), [](unsigned char c) {
            return std::isxdigit(c) != 0 || c == ':' || c == '.';
        });
        if (!ipv6Text) return std::nullopt;
    } else {
        // rfind takes the last colon, so an unbracketed "::1:502" leaves host "::1", which
        // IsHostName rejects because ':' is not allowed.
        colon = rest.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        address.host = rest.substr(0, colon);
        if (!IsHostName(address.host)) return std::nullopt;
    }
    // The service stays as written, so "0502" passes IsPortNumber and keeps its zero.
    address.service = rest.substr(colon + 1);
    if (!IsPortNumber(address.service)) return std::nullopt;
    return address;
}
