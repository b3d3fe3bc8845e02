#include "netserver/urls.h"

namespace {

// "." is unreserved too, but a segment "." or ".." would be removed when the path is normalised.
bool KeptAsIs(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '~';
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
            segment += kDigits[byte >> 4];
            segment += kDigits[byte & 0x0F];
        }
    }
    return segment;
}

std::string DevicesUrl(const std::string &base)
{
    return DeviceCollectionUrl(base) + "?limit=1000";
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
    return base + "/devices";
}

std::string DeviceUrl(const std::string &base, const std::string &devEui, const char *what)
{
    return DeviceCollectionUrl(base) + "/" + EncodePathSegment(devEui) + what;
}

std::string ApplicationDevicesUrl(const std::string &base, const std::string &applicationId)
{
    return DeviceCollectionUrl(base) + "?limit=1&applicationID=" + EncodePathSegment(applicationId);
}

std::string ApplicationUrl(const std::string &base, const std::string &applicationId)
{
    return base + "/applications/" + EncodePathSegment(applicationId);
}

std::string DeviceProfileUrl(const std::string &base, const std::string &deviceProfileId)
{
    return base + "/device-profiles/" + EncodePathSegment(deviceProfileId);
}
