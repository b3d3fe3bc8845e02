#include <gtest/gtest.h>

#include "netserver/downlink.h"
#include "netserver/urls.h"

namespace {

TEST(DownlinkBody, DefaultDataUnconfirmedOnPortThree)
{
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

TEST(Urls, PathsAreAppendedToTheBaseAsTyped)
{
    EXPECT_EQ(DevicesUrl("http://10.0.0.5:8080/api"), "http://10.0.0.5:8080/api/devices?limit=1000");
    EXPECT_EQ(DevicesUrl("http://10.0.0.5:8080/api/"), "http://10.0.0.5:8080/api//devices?limit=1000");
    EXPECT_EQ(QueueUrl("http://h/api", "0102030405060708"), "http://h/api/devices/0102030405060708/queue");
    EXPECT_EQ(EventsUrl("http://h/api", "0102030405060708"), "http://h/api/devices/0102030405060708/events");
    EXPECT_EQ(EventsUrl("http://h/api", "../x?y"), "http://h/api/devices/%2E%2E%2Fx%3Fy/events");
}

} // namespace
