/*
 * Checks the pure text builders, so no server is involved. They are the downlink queue body,
 * path-segment encoding, the URLs built from a base URL, and the checks and normalization of base
 * URLs, UUIDs and application ids. Each expected string is compared exactly, so field order, the
 * case of hex digits and slash handling are all fixed.
 */
#include <gtest/gtest.h>

#include "netserver/downlink.h"
#include "netserver/baseurl.h"
#include "netserver/urls.h"

namespace {

TEST(DownlinkBody, DefaultDataUnconfirmedOnPortThree)
{
    // The keys always appear in the order confirmed, data, fPort, and the payload bytes go in the
    // data field as encoded text.
    EXPECT_EQ(BuildDownlinkBody({0x04, 0x03, 0x31, 0xC5, 0x00, 0x08, 0x5A, 0x98}, false, 3),
              R"({"deviceQueueItem":{"confirmed":false,"data":"BAMxxQAIWpg=","fPort":3}})");
}

TEST(DownlinkBody, ConfirmedOnPortOne)
{
    EXPECT_EQ(BuildDownlinkBody({0x01, 0x02}, true, 1),
              R"({"deviceQueueItem":{"confirmed":true,"data":"AQI=","fPort":1}})");
}

struct SegmentCase {
    std::string text;
    std::string segment;
};

class PathSegmentTest : public testing::TestWithParam<SegmentCase> {};

// Unreserved characters pass unchanged. "%" becomes "%2541", so already encoded text is encoded
// again. ".." becomes "%2E%2E", so it cannot act as a parent step. Each byte of a multi-byte
// character gets its own upper-case escape.
TEST_P(PathSegmentTest, EncodesAllButUnreserved)
{
    EXPECT_EQ(EncodePathSegment(GetParam().text), GetParam().segment);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PathSegmentTest,
    testing::Values(SegmentCase{"0102030405060708", "0102030405060708"},
                    SegmentCase{"00AAbbCC-_~z", "00AAbbCC-_~z"}, SegmentCase{"", ""},
                    SegmentCase{"a/b", "a%2Fb"}, SegmentCase{"a?b#c", "a%3Fb%23c"},
                    SegmentCase{"%41", "%2541"}, SegmentCase{"..", "%2E%2E"}, SegmentCase{"a b", "a%20b"},
                    SegmentCase{"a\r\nb", "a%0D%0Ab"}, SegmentCase{"\xC3\xA9", "%C3%A9"}));

struct UrlCase {
    const char *name;
    std::string url;
    std::string expected;
};

class UrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlTest, IsBuiltFromTheBase)
{
    EXPECT_EQ(GetParam().url, GetParam().expected);
}

// DevicesUrl drops any number of trailing slashes and always asks for limit=1000, adding
// applicationID and offset when given. NormalUuid lowers a UUID and adds its dashes but leaves "7"
// alone. UrlForMessages removes user and password but keeps an "@" in the query.
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlTest,
    testing::Values(
        UrlCase{"List", DevicesUrl("http://10.0.0.5:8080/api"), "http://10.0.0.5:8080/api/devices?limit=1000"},
        UrlCase{"ListTrailingSlash", DevicesUrl("http://10.0.0.5:8080/api/"), "http://10.0.0.5:8080/api/devices?limit=1000"},
        UrlCase{"ListOfApplication", DevicesUrl("http://h/api", "7"), "http://h/api/devices?limit=1000&applicationID=7"},
        UrlCase{"LaterPage", DevicesUrl("http://h/api//", "7", 2000),
                "http://h/api/devices?limit=1000&applicationID=7&offset=2000"},
        UrlCase{"Queue", QueueUrl("http://h/api", "0102030405060708"), "http://h/api/devices/0102030405060708/queue"},
        UrlCase{"EventsTrailingSlash", EventsUrl("http://h/api/", "0102030405060708"),
                "http://h/api/devices/0102030405060708/events"},
        UrlCase{"DevEuiOneSegment", EventsUrl("http://h/api", "../x?y"), "http://h/api/devices/%2E%2E%2Fx%3Fy/events"},
        UrlCase{"ApplicationTrailingSlash", ApplicationUrl("http://h/api/", "7"), "http://h/api/applications/7"},
        UrlCase{"ProfileTrailingSlash", DeviceProfileUrl("http://h/api/", "6b7e8f60-2b4c-4d3e-9f10-1a2b3c4d5e6f"),
                "http://h/api/device-profiles/6b7e8f60-2b4c-4d3e-9f10-1a2b3c4d5e6f"},
        UrlCase{"ProbeTrailingSlash", TenantsProbeUrl("http://h/api/"), "http://h/api/tenants?limit=1"},
        UrlCase{"UuidInUpperCase", NormalUuid("52F14CD4-C6F1-4FBD-8F87-4025E1D49242"),
                "52f14cd4-c6f1-4fbd-8f87-4025e1d49242"},
        UrlCase{"UuidWithoutDashes", NormalUuid("52F14CD4C6F14FBD8F874025E1D49242"), "52f14cd4-c6f1-4fbd-8f87-4025e1d49242"},
        UrlCase{"NumberLeftAlone", NormalUuid("7"), "7"},
        UrlCase{"MessageWithoutPassword", UrlForMessages("http://me:secret@h:8080/api/devices"),
                "http://h:8080/api/devices"},
        UrlCase{"MessageKeepsAtInQuery", UrlForMessages("http://h/api?a=b@c"), "http://h/api?a=b@c"}),
    [](const testing::TestParamInfo<UrlCase> &info) { return info.param.name; });

TEST(Urls, BaseMustBeAnHttpUrlWithAHost)
{
    EXPECT_TRUE(IsWellFormedBaseUrl("http://192.168.1.10:8080/api"));
    EXPECT_TRUE(IsWellFormedBaseUrl("https://ns.example/api/"));
    // Rejected in turn: empty text, a missing scheme, a non-HTTP scheme, no host, port 99999
    // (beyond 65535) and a scheme without ":".
    for (const char *url : {"", "192.168.1.10:8080/api", "ftp://h/api", "http://", "http://h:99999/api", "http//h/api"})
        EXPECT_FALSE(IsWellFormedBaseUrl(url)) << url;
}

TEST(Urls, UuidIsEitherFormInEitherCase)
{
    for (const char *id : {"52f14cd4-c6f1-4fbd-8f87-4025e1d49242", "52F14CD4-C6F1-4FBD-8F87-4025E1D49242",
                           "52f14cd4c6f14fbd8f874025e1d49242"})
        EXPECT_TRUE(IsUuid(id)) << id;
    // Rejected: too short, one dash missing, a non-hex digit, a dash in place of a digit, and
    // dashes in the wrong places.
    for (const char *id : {"", "7", "52f14cd4-c6f1-4fbd-8f87-4025e1d4924", "52f14cd4c6f1-4fbd-8f87-4025e1d49242",
                           "52f14cd4-c6f1-4fbd-8f87-4025e1d4924g", "52f14cd4c6f14fbd8f874025e1d4924-",
                           "52f14cd4-c6f1-4fbd-8f874-025e1d49242"})
        EXPECT_FALSE(IsUuid(id)) << id;
    // SameId compares the normalized forms, so the plain upper-case and the dashed lower-case
    // spelling match.
    EXPECT_TRUE(SameId("52F14CD4C6F14FBD8F874025E1D49242", "52f14cd4-c6f1-4fbd-8f87-4025e1d49242"));
    EXPECT_FALSE(SameId("7", "8"));
}

TEST(Urls, ApplicationIdIsAPositiveNumber)
{
    EXPECT_TRUE(IsApplicationId("7"));
    // The largest signed 64-bit value is accepted; the 20-digit value that follows exceeds it and
    // is rejected, as are zero, a leading zero, a sign and spaces.
    EXPECT_TRUE(IsApplicationId("9223372036854775807"));
    for (const char *id : {"", "0", "07", "-7", "7a", " 7", "12345678901234567890"})
        EXPECT_FALSE(IsApplicationId(id)) << id;
}

} // namespace
