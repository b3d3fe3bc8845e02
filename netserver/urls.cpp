/*
 * Builds every REST address from a base URL. ApiPath strips the base's trailing slashes and then
 * appends a fixed path, and device addresses all pass through DeviceCollectionUrl. Every ID placed
 * in a path or query goes through EncodePathSegment. The file also checks and normalises
 * application IDs and UUIDs, and removes credentials from URLs shown in messages.
 */
#include "netserver/urls.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

// "." is unreserved too, but a segment "." or ".." would be removed when the path is normalised.
bool KeptAsIs(unsigned char c)
{
    // These are ASCII ranges, so the result does not depend on the locale, as isalnum can.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '~';
}

// Every address of the API is the base without any "/" at its end, then the path: the server's
// router answers a path with an empty segment with a redirect, which is not followed.
std::string ApiPath(std::string base, const std::string &path)
{
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + path;
}

} // namespace

std::string EncodePathSegment(const std::string &text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string segment;
    segment.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeptAsIs(byte)) {
            segment += c;
        } else {
            segment += '%';
            // For example, '/' (0x2F) becomes "%2F", a space "%20" and '.' "%2E".
            segment += kDigits[byte >> 4];
            segment += kDigits[byte & 0x0F];
        }
    }
    return segment;
}

std::string DevicesUrl(const std::string &base, const std::string &applicationId, size_t offset, NetApi api)
{
    std::string url = DeviceCollectionUrl(base) + "?limit=" + std::to_string(kDevicePageSize);
    // An empty ID leaves the parameter out.
    if (!applicationId.empty()) url += "&" + std::string(NamesOf(api).applicationId) + "=" + EncodePathSegment(applicationId);
    if (offset > 0) url += "&offset=" + std::to_string(offset);
    return url;
}

std::string TenantsProbeUrl(const std::string &base)
{
    return ApiPath(base, "/tenants?limit=1");
}

std::string QueueUrl(const std::string &base, const std::string &devEui)
{
    return DeviceUrl(base, devEui, "/queue");
}

std::string EventsUrl(const std::string &base, const std::string &devEui)
{
    return DeviceUrl(base, devEui, "/events");
}

std::string DeviceCollectionUrl(const std::string &base)
{
    return ApiPath(base, "/devices");
}

std::string DeviceUrl(const std::string &base, const std::string &devEui, const char *what)
{
    // The suffix in what is appended as given, not encoded.
    return DeviceCollectionUrl(base) + "/" + EncodePathSegment(devEui) + what;
}

bool IsApplicationId(const std::string &text)
{
    // Because the first character may not be '0', "0" and "007" are rejected; 1 to 19 digits pass.
    return !text.empty() && text.size() <= 19 && text.front() != '0' &&
           std::ranges::all_of(text, [](unsigned char c) { return std::isdigit(c); });
}

std::string UrlForMessages(const std::string &url)
{
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return url;
    const size_t hostStart = schemeEnd + 3;
    // The authority part ends at the first '/', '?' or '#' after the host, or at the end of the
    // URL.
    const size_t pathStart = std::min(url.find_first_of("/?#", hostStart), url.size());
    const size_t at = url.rfind('@', pathStart);
    if (at == std::string::npos || at < hostStart) return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

bool IsUuid(const std::string &text)
{
    // The character check runs first, so a string of the right length that is not hex still fails.
    const bool hex = std::ranges::all_of(text, [](unsigned char c) { return std::isxdigit(c) || c == '-'; });
    if (!hex || (text.size() != 36 && text.size() != 32)) return false;
    if (text.size() == 32) return text.find('-') == std::string::npos;
    for (size_t i = 0; i < text.size(); ++i)
        if ((text[i] == '-') != (i == 8 || i == 13 || i == 18 || i == 23)) return false;
    return true;
}

std::string NormalUuid(const std::string &text)
{
    if (!IsUuid(text)) return text;
    std::string digits;
    for (const char c : text)
        if (c != '-') digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // For example, "52F14CD4C6F14FBD8F874025E1D49242" becomes
    // "52f14cd4-c6f1-4fbd-8f87-4025e1d49242".
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
           "-" + digits.substr(20);
}

bool SameId(const std::string &a, const std::string &b)
{
    // IDs that are not UUIDs are compared as plain text.
    return NormalUuid(a) == NormalUuid(b);
}

std::string ApplicationDevicesUrl(const std::string &base, const std::string &applicationId, NetApi api)
{
    // limit=1 asks for at most one entry of the application's list.
    return DeviceCollectionUrl(base) + "?limit=1&" + NamesOf(api).applicationId + "=" + EncodePathSegment(applicationId);
}

std::string ApplicationUrl(const std::string &base, const std::string &applicationId)
{
    // The ID is encoded so that a "/" or "?" in it cannot change the path.
    return ApiPath(base, "/applications/" + EncodePathSegment(applicationId));
}

std::string DeviceProfileUrl(const std::string &base, const std::string &deviceProfileId)
{
    return ApiPath(base, "/device-profiles/" + EncodePathSegment(deviceProfileId));
}
