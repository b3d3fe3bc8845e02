/*
 * Drives RestRequest directly against the network-server emulator. It checks the exact request
 * sent, the status texts reported through the callback, the answer kept, and the time and size
 * limits. The fixture collects each status text in statuses, and TearDown checks that none
 * contains the token or its middle part. Fault cases make the emulator fail one way each and check
 * which text and answer size result. The stream tests cover ending after silence, a longer first
 * wait, and the replay of stored events.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "emulator/netserver/netserveremulator.h"
#include "netserver/devicelist.h"
#include "netserver/downlink.h"
#include "netserver/eventscan.h"
#include "netserver/restrequest.h"
#include "netserver/urls.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

// Shaped like the server's tokens; its middle part is what no status text may hold.
const std::string kTokenMiddle = "eyJpc3MiOiJ0ZXN0LXNlcnZlciJ9";
// Three dot-separated parts; the emulator is built with this exact value, so any other token is
// answered 401.
const std::string kToken = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9." + kTokenMiddle + ".c2lnbmF0dXJl";
const std::string kFirst = "0102030405060708";
const std::string kSecond = "1112131415161718";
const std::string kTime1 = "2024-05-14T09:21:07.123456Z";
const std::string kTime2 = "2024-05-14T09:31:07.654321Z";
constexpr auto kGenerousBound = std::chrono::seconds(10); // far above every limit used below

std::vector<emu::EmuDevice> Devices()
{
    // The first device has two stored uplinks, fCnt 1 with empty data and fCnt 2 with "AQI=", and
    // the second has none, so its event stream stays silent.
    return {{kFirst, "modem-1", {emu::UplinkEvent(kFirst, kTime1, "", 1), emu::UplinkEvent(kFirst, kTime2, "AQI=", 2)}},
            {kSecond, "modem-2", {}}};
}

class RestRequestTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    void TearDown() override
    {
        // Runs after every test, including fault cases, so no status text may ever carry the token
        // or its middle part.
        for (const std::string &text : statuses) {
            EXPECT_EQ(text.find(kToken), std::string::npos) << text;
            EXPECT_EQ(text.find(kTokenMiddle), std::string::npos) << text;
        }
    }

    bool Request(const std::string &url, RestMethod method, const std::string &body = "",
                 bool collectStream = false, const RestLimits &limits = RestLimits{},
                 const std::string &token = kToken)
    {
        const auto start = Clock::now();
        // The answer goes into the fixture's answer member and every status text is appended to
        // statuses, so tests check both after the call.
        const bool ok = RestRequest(
            answer, url, token, method, body, [this](const std::string &text) { statuses.push_back(text); },
            collectStream, limits);
        EXPECT_LT(Clock::now() - start, kGenerousBound);
        return ok;
    }

    Headers GetHeaders() const
    {
        return {{"Host", "127.0.0.1:" + std::to_string(server.Port())},
                {"Accept", "application/json"},
                {"Grpc-Metadata-Authorization", kToken}};
    }

    emu::NetServerEmulator server{kToken, Devices()};
    // Starts non-empty, so a test can see the call overwrite it; a failed request leaves it empty.
    std::string answer = "left over";
    std::vector<std::string> statuses;
};

TEST_F(RestRequestTest, DeviceListSendsOnlyTheTwoHeaders)
{
    EXPECT_TRUE(Request(DevicesUrl(server.BaseUrl()), rmGet));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", "Request OK"}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/devices?limit=1000");
    EXPECT_EQ(requests[0].headers, GetHeaders());
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(ReadDeviceList(answer).devEuis, (std::vector<std::string>{kFirst, kSecond}));
}

TEST_F(RestRequestTest, QueuePostSendsTheBodyWithoutContentType)
{
    const std::string body = BuildDownlinkBody({0x04, 0x03, 0x31, 0xC5, 0x00, 0x08, 0x5A, 0x98}, false, 3);
    EXPECT_TRUE(Request(QueueUrl(server.BaseUrl(), kSecond), rmPost, body));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", "Request OK"}));
    EXPECT_EQ(answer, R"({"fCnt":0})");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/devices/" + kSecond + "/queue");
    Headers expected = GetHeaders();
    // 71 is the byte length of the body shown below: 19 for the opening key, 19 for confirmed, 22
    // for data and 11 for fPort with its closing braces.
    expected.emplace_back("Content-Length", "71");
    EXPECT_EQ(requests[0].headers, expected);
    EXPECT_EQ(requests[0].body, R"({"deviceQueueItem":{"confirmed":false,"data":"BAMxxQAIWpg=","fPort":3}})");
}

TEST_F(RestRequestTest, EmptyTokenGoesOutAsAnEmptyHeader)
{
    // An emulator expecting an empty token, so the request succeeds and the header can be
    // inspected.
    emu::NetServerEmulator open("", Devices());
    ASSERT_TRUE(open.Start());
    EXPECT_TRUE(Request(DevicesUrl(open.BaseUrl()), rmGet, "", false, RestLimits{}, ""));
    const auto requests = open.Requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_NE(requests[0].FindHeader("Grpc-Metadata-Authorization"), nullptr);
    // The header is still sent, with an empty value, rather than left out.
    EXPECT_EQ(*requests[0].FindHeader("Grpc-Metadata-Authorization"), "");
}

TEST_F(RestRequestTest, WrongTokenIsAnUnexpectedStatus)
{
    EXPECT_FALSE(Request(DevicesUrl(server.BaseUrl()), rmGet, "", false, RestLimits{}, "not-the-token"));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", "Unexpected response status code: 401"}));
    EXPECT_EQ(answer, "");
}

TEST_F(RestRequestTest, TokenWithALineBreakIsNotSent)
{
    // Rejected before any connection is made, so the server records no request.
    EXPECT_FALSE(Request(DevicesUrl(server.BaseUrl()), rmGet, "", false, RestLimits{}, "abc\r\nX-Extra: 1"));
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Request...", "Invalid token: control characters are not allowed"}));
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(RestRequestTest, DevEuiStaysOneEncodedPathSegment)
{
    // The path separators and query characters in the DevEUI are encoded into one segment, so the
    // server sees an unknown device and answers 404. POST failures use the "[code]!" wording.
    EXPECT_FALSE(Request(QueueUrl(server.BaseUrl(), "a/../b?x#y"), rmPost, "{}"));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", "Error response code [404]!"}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/devices/a%2F%2E%2E%2Fb%3Fx%23y/queue");
}

TEST_F(RestRequestTest, ConnectionRefused)
{
    const std::string url = DevicesUrl(server.BaseUrl());
    server.Stop();
    EXPECT_FALSE(Request(url, rmGet));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", "Connection refused"}));
}

TEST_F(RestRequestTest, EventStreamEndsAfterSilenceKeepingTheEvents)
{
    RestLimits limits;
    // The total stream limit is set high, so only a pause in events can end the request within the
    // test's time bound.
    limits.streamTotalMs = 60000; // only the silence can end this stream in time
    EXPECT_TRUE(Request(EventsUrl(server.BaseUrl(), kFirst), rmGet, "", true, limits));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", "Request OK"}));
    EXPECT_EQ(answer, Devices()[0].events[0] + "\n" + Devices()[0].events[1] + "\n");
    // ScanEvents numbers each line and shows its type and time; the first event's empty data
    // leaves its byte column blank.
    EXPECT_EQ(ScanEvents(answer).lines,
              (std::vector<std::string>{"1. up  " + kTime1 + "   ", "2. up  " + kTime2 + "  01 02  "}));
}

// The server sends not even its status line before it has an event.
TEST_F(RestRequestTest, SilentStreamIsAnEmptyAnswerWithoutError)
{
    // Silence before the status line counts as success, with kNoEventsText as the status and
    // nothing kept.
    EXPECT_TRUE(Request(EventsUrl(server.BaseUrl(), kSecond), rmGet, "", true));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", kNoEventsText}));
    EXPECT_EQ(answer, "");
}

TEST_F(RestRequestTest, StreamWaitsLongerForItsFirstEventWhenAsked)
{
    RestLimits limits;
    limits.streamFirstByteMs = 60000; // only the event can end the wait in time
    std::thread pusher([this] {
        // Waits up to 1000 × 10 ms for the stream request to reach the server, so the push cannot
        // come before the request.
        for (int i = 0; i < 1000 && server.Requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Pushes only after twice the silence interval, so only a first-byte wait longer than that
        // sees the event.
        std::this_thread::sleep_for(std::chrono::milliseconds(kStreamSilenceMs * 2));
        server.PushEvent(kSecond, emu::UplinkEvent(kSecond, kTime2, "AQI=", 9));
    });
    EXPECT_TRUE(Request(EventsUrl(server.BaseUrl(), kSecond), rmGet, "", true, limits));
    pusher.join();
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", "Request OK"}));
    EXPECT_EQ(answer, emu::UplinkEvent(kSecond, kTime2, "AQI=", 9) + "\n");
}

TEST_F(RestRequestTest, StreamReplaysTheLastTenStoredEvents)
{
    std::string expected;
    for (unsigned fCnt = 1; fCnt <= 12; ++fCnt) {
        const std::string event = emu::UplinkEvent(kSecond, kTime1, "AQI=", fCnt);
        server.PushEvent(kSecond, event);
        // Twelve events are pushed, but the stream replays the last ten, fCnt 3 to 12, so the
        // first two are left out.
        if (fCnt > 2) expected += event + "\n";
    }
    EXPECT_TRUE(Request(EventsUrl(server.BaseUrl(), kSecond), rmGet, "", true));
    EXPECT_EQ(answer, expected);
}

// A base URL typed with a "/" at its end names the same API.
TEST_F(RestRequestTest, TrailingSlashOfTheBaseUrlIsDropped)
{
    EXPECT_TRUE(Request(DevicesUrl(server.BaseUrl() + "/"), rmGet));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", "Request OK"}));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/api/devices?limit=1000");
}

// What the server does with a path holding "//", which the client no longer sends.
TEST_F(RestRequestTest, ServerRedirectsADoubleSlash)
{
    // The path is written by hand, because the URL builders no longer produce "//".
    EXPECT_FALSE(Request("http://127.0.0.1:" + std::to_string(server.Port()) + "/api//devices?limit=1000", rmGet));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", "Unexpected response status code: 301"}));
}

struct OutcomeCase {
    const char *name;
    emu::NetFault fault;
    RestMethod method;
    bool collectStream;
    std::string statusText;
    bool ok;
    size_t answerSize;
};

RestLimits TestLimits()
{
    RestLimits limits;
    // 1.5 s bounds the NeverAnswer and SlowBytes cases. The 1 MiB cap is the 1048576 in the
    // HugeBody text, and streams are capped at 256 KiB.
    limits.requestTimeoutMs = 1500;
    limits.answerMaxBytes = 1024 * 1024;
    limits.streamMaxBytes = 256 * 1024;
    return limits;
}

class RequestOutcomeTest : public RestRequestTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(RequestOutcomeTest, ShowsItsTextWithinItsBounds)
{
    const OutcomeCase &c = GetParam();
    server.SetFault(c.fault);
    // A POST goes to the queue, a stream to the events and any other GET to the device list,
    // matching the method each case needs.
    const std::string url = c.method == rmPost ? QueueUrl(server.BaseUrl(), kFirst)
                            : c.collectStream  ? EventsUrl(server.BaseUrl(), kFirst)
                                               : DevicesUrl(server.BaseUrl());
    const std::string body = c.method == rmPost ? BuildDownlinkBody({0x01}, false, 1) : "";
    EXPECT_EQ(Request(url, c.method, body, c.collectStream, TestLimits()), c.ok);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", c.statusText}));
    EXPECT_EQ(answer.size(), c.answerSize);
    EXPECT_EQ(server.Requests().size(), 1u); // a redirect is not followed
}

using emu::NetFault;

// A POST reports a failure as "Error response code [n]!", and a GET as "Unexpected response status
// code: n". A huge plain answer fails, while a huge stream succeeds, keeping exactly 256 × 1024
// bytes. Every failing case keeps an empty answer.
INSTANTIATE_TEST_SUITE_P(
    Faults, RequestOutcomeTest,
    testing::Values(
        OutcomeCase{"GetNotFound", {NetFault::Status, 404}, rmGet, false, "Unexpected response status code: 404", false, 0},
        OutcomeCase{"GetServerError", {NetFault::Status, 500}, rmGet, false, "Unexpected response status code: 500", false, 0},
        OutcomeCase{"StreamNotFound", {NetFault::Status, 404}, rmGet, true, "Unexpected response status code: 404", false, 0},
        OutcomeCase{"PostNotFound", {NetFault::Status, 404}, rmPost, false, "Error response code [404]!", false, 0},
        OutcomeCase{"PostUnavailable", {NetFault::Status, 503}, rmPost, false, "Error response code [503]!", false, 0},
        OutcomeCase{"GetRedirect", {NetFault::Redirect, 0}, rmGet, false, "Unexpected response status code: 302", false, 0},
        OutcomeCase{"PostRedirect", {NetFault::Redirect, 0}, rmPost, false, "Error response code [302]!", false, 0},
        OutcomeCase{"GetNeverAnswered", {NetFault::NeverAnswer, 0}, rmGet, false, "The server did not answer in time", false, 0},
        // Silence before the status line is what the server says when it has no events.
        OutcomeCase{"StreamNeverAnswered", {NetFault::NeverAnswer, 0}, rmGet, true, kNoEventsText, true, 0},
        OutcomeCase{"GetSlow", {NetFault::SlowBytes, 0}, rmGet, false, "The server did not answer in time", false, 0},
        OutcomeCase{"GetClosedAtOnce", {NetFault::CloseAtOnce, 0}, rmGet, false,
                    "The server closed the connection without answering", false, 0},
        OutcomeCase{"GetGarbage", {NetFault::Garbage, 0}, rmGet, false, "Invalid answer from the server", false, 0},
        // A 200 answer cut short leaves nothing to read but still counts as answered.
        OutcomeCase{"GetTruncated", {NetFault::Truncated, 0}, rmGet, false, "The answer was cut short", false, 0},
        OutcomeCase{"GetHuge", {NetFault::HugeBody, 0}, rmGet, false, "Answer too large (more than 1048576 bytes)", false, 0},
        OutcomeCase{"StreamHuge", {NetFault::HugeBody, 0}, rmGet, true, "Request OK", true, 256 * 1024}),
    [](const testing::TestParamInfo<OutcomeCase> &info) { return info.param.name; });

} // namespace
