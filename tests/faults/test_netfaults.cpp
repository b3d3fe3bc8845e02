// Network faults through the window's "Интеграции" page, against the network-server emulator:
// garbage, a truncated answer, an endless body, a server that never answers or answers one
// byte a second, one that closes at once, a redirect. Each request ends within its bound with a
// clear text, keeps no more than its cap in memory, and leaves the page usable.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <memory>

#include "emulator/netserver/netserveremulator.h"
#include "netserver/downlink.h"
#include "netserver/restrequest.h"
#include "netserver/urls.h"
#include "tests/faults/processmemory.h"
#include "tests/ui/formfixture.h"

namespace {

const std::string kToken = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJmYXVsdHMifQ.c2lnbmF0dXJl";
const std::string kFirst = "0102030405060708";
const std::string kSecond = "1112131415161718";
const std::string kTime = "2024-05-14T09:21:07.123456Z";
constexpr qint64 kRequestBoundMs = 20000; // generous: each case below ends at once or at a 5 s limit

std::vector<emu::EmuDevice> Devices()
{
    return {{kFirst, "modem-1", {emu::UplinkEvent(kFirst, kTime, "AQI=", 1)}}, {kSecond, "modem-2", {}}};
}

enum class Call { DeviceList, Downlink, Events };

struct NetFaultCase {
    const char *name;
    emu::NetFault fault;
    Call call;
    std::string status;
    std::string events; // the events output afterwards
};

std::ostream &operator<<(std::ostream &out, const NetFaultCase &c) { return out << c.name; }

class NetFaultTest : public FormFixture, public ::testing::WithParamInterface<NetFaultCase> {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        ASSERT_TRUE(server.Start());
        options.settings.baseUrl = QString::fromStdString(server.BaseUrl());
        options.settings.token = QString::fromStdString(kToken);
        CreateForm();
        Click("LM_REST_btn_GetLoraDevices");
        ASSERT_EQ(Status(1).toStdString(), "Request OK");
        ASSERT_EQ(DeviceList(), kFirst + "|" + kSecond);
    }

    std::string DeviceList()
    {
        auto *list = Find<QComboBox>("LM_REST_Cmb_DevList");
        std::string items;
        for (int i = 0; i < list->count(); ++i) items += (i ? "|" : "") + list->itemText(i).toStdString();
        return items;
    }

    std::string Events() { return Find<QPlainTextEdit>("LM_REST_memo_readdata")->toPlainText().toStdString(); }

    emu::NetServerEmulator server{kToken, Devices()};
};

const char *ButtonOf(Call call)
{
    switch (call) {
    case Call::DeviceList: return "LM_REST_btn_GetLoraDevices";
    case Call::Downlink: return "LM_REST_btn_senddata";
    default: return "LM_REST_btn_readdata";
    }
}

TEST_P(NetFaultTest, EndsInTimeWithItsTextAndBoundedMemory)
{
    const NetFaultCase &c = GetParam();
    server.SetFault(c.fault);
    const size_t residentBefore = ResidentBytes();
    ResetPeakResident();
    QElapsedTimer clock;
    clock.start();
    Click(ButtonOf(c.call));
    EXPECT_LT(clock.elapsed(), kRequestBoundMs);
    EXPECT_LT(PeakGrowth(residentBefore), kMemoryGrowthBound);

    EXPECT_EQ(Status(1).toStdString(), c.status);
    EXPECT_EQ(server.Requests().size(), 2u) << "one request, no redirect followed";
    EXPECT_EQ(DeviceList(), kFirst + "|" + kSecond) << "the list stays as it was";
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor goes with the request";

    // The emulator serves one connection at a time and may still be busy with the faulty one
    // (one byte a second until it notices the client has gone): a fresh start ends that.
    const uint16_t port = server.Port();
    server.Stop();
    server.SetFault({});
    ASSERT_TRUE(server.Start(port));
    Click("LM_REST_btn_readdata");
    EXPECT_EQ(Status(1).toStdString(), "Request OK") << "the page works on";
    EXPECT_EQ(Events(), "1. up  " + kTime + "  01 02  ");
}

using emu::NetFault;

INSTANTIATE_TEST_SUITE_P(
    Server, NetFaultTest,
    ::testing::Values(
        NetFaultCase{"ListGarbage", {NetFault::Garbage, 0}, Call::DeviceList, "Invalid answer from the server", ""},
        NetFaultCase{"ListTruncated", {NetFault::Truncated, 0}, Call::DeviceList, "The answer was cut short", ""},
        NetFaultCase{"ListEndless", {NetFault::HugeBody, 0}, Call::DeviceList,
                     "Answer too large (more than 16777216 bytes)", ""},
        NetFaultCase{"ListClosedAtOnce", {NetFault::CloseAtOnce, 0}, Call::DeviceList,
                     "The server closed the connection without answering", ""},
        NetFaultCase{"ListRedirect", {NetFault::Redirect, 0}, Call::DeviceList, "Unexpected response status code: 302", ""},
        NetFaultCase{"DownlinkGarbage", {NetFault::Garbage, 0}, Call::Downlink, "Invalid answer from the server", ""},
        NetFaultCase{"DownlinkTruncated", {NetFault::Truncated, 0}, Call::Downlink, "Request OK", ""},
        NetFaultCase{"DownlinkEndless", {NetFault::HugeBody, 0}, Call::Downlink,
                     "Answer too large (more than 16777216 bytes)", ""},
        NetFaultCase{"DownlinkRedirect", {NetFault::Redirect, 0}, Call::Downlink, "Error response code [302]!", ""},
        NetFaultCase{"EventsGarbage", {NetFault::Garbage, 0}, Call::Events, "Invalid answer from the server", ""},
        // The half of the stream that came is read as it stands: a half event shows its gateway's
        // null time and no data.
        NetFaultCase{"EventsTruncated", {NetFault::Truncated, 0}, Call::Events, "Request OK", "1. up  NULL   "},
        NetFaultCase{"EventsEndless", {NetFault::HugeBody, 0}, Call::Events, "Request OK", ""},
        // Silence before a whole status line is how the server says it has no events.
        NetFaultCase{"EventsNeverAnswered", {NetFault::NeverAnswer, 0}, Call::Events, "No events", ""},
        NetFaultCase{"EventsOneBytePerSecond", {NetFault::SlowBytes, 0}, Call::Events, "No events", ""},
        NetFaultCase{"EventsRedirect", {NetFault::Redirect, 0}, Call::Events, "Unexpected response status code: 302", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// An event stream that fills its 4 MiB with events: read and shown within the bound.
constexpr size_t kPieceBytes = 64 * 1024;
constexpr qint64 kFullStreamBoundMs = 60000; // generous: showing 175000 lines takes seconds

struct StreamCase {
    const char *name;
    std::string event;
    std::string line; // each event's line, without its number; empty: the event shows none
};

std::ostream &operator<<(std::ostream &out, const StreamCase &c) { return out << c.name; }

class FullStreamTest : public FormFixture, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(FullStreamTest, ReadInTime)
{
    // Sent in pieces of many events each, more than the cap in all.
    std::string piece;
    while (piece.size() < kPieceBytes) piece += GetParam().event;
    const size_t pieces = kStreamMaxBytes / piece.size() + 2;
    emu::NetServerEmulator server(kToken, {{kFirst, "modem-1", std::vector<std::string>(pieces, piece)}});
    ASSERT_TRUE(server.Start());
    options.settings.baseUrl = QString::fromStdString(server.BaseUrl());
    options.settings.token = QString::fromStdString(kToken);
    // What is read counts here, not when: a busy machine may keep the server's first piece, or
    // the next one, longer than the stream's own 300 ms of silence.
    options.restLimits.streamFirstByteMs = 5000;
    options.restLimits.streamSilenceMs = 2000;
    CreateForm();
    Click("LM_REST_btn_GetLoraDevices");
    ASSERT_EQ(Status(1).toStdString(), "Request OK");
    QElapsedTimer clock;
    clock.start();
    Click("LM_REST_btn_readdata");
    EXPECT_LT(clock.elapsed(), kFullStreamBoundMs);
    EXPECT_EQ(Status(1).toStdString(), "Request OK");

    const QString shown = Find<QPlainTextEdit>("LM_REST_memo_readdata")->toPlainText();
    if (GetParam().line.empty()) {
        EXPECT_EQ(shown.toStdString(), "");
        return;
    }
    // Every whole event of the 4 MiB gives its line, numbered from 1 at the bottom.
    const QStringList lines = shown.split('\n');
    EXPECT_GT(lines.size(), qsizetype(kStreamMaxBytes / GetParam().event.size() * 9 / 10));
    EXPECT_EQ(lines.first().toStdString(), std::to_string(lines.size()) + ". " + GetParam().line);
    EXPECT_EQ(lines.last().toStdString(), "1. " + GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Server, FullStreamTest,
                         ::testing::Values(StreamCase{"EmptyEvents", R"({"result":{}})", ""},
                                           StreamCase{"UplinksWithoutTimeOrData", R"({"result":{"type":"up"}})",
                                                      "up     "}),
                         [](const auto &info) { return std::string(info.param.name); });

// The window gives a downlink 30 s; here the same request meets a shorter limit, one that
// runs out before a server sending a byte a second has sent its status line.
struct SlowCase {
    const char *name;
    NetFault fault;
};

std::ostream &operator<<(std::ostream &out, const SlowCase &c) { return out << c.name; }

class SlowServerTest : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowServerTest, DownlinkEndsAtTheRequestLimit)
{
    emu::NetServerEmulator server(kToken, Devices());
    ASSERT_TRUE(server.Start());
    server.SetFault(GetParam().fault);
    RestLimits limits;
    limits.requestTimeoutMs = 1500;
    std::vector<std::string> statuses;
    std::string answer;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(RestRequest(answer, QueueUrl(server.BaseUrl(), kFirst), kToken, rmPost,
                             BuildDownlinkBody({0x01}, false, 1),
                             [&](const std::string &text) { statuses.push_back(text); }, false, limits));
    EXPECT_LT(clock.elapsed(), kRequestBoundMs);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Request...", "The server did not answer in time"}));
    EXPECT_EQ(answer, "");
}

INSTANTIATE_TEST_SUITE_P(Server, SlowServerTest,
                         ::testing::Values(SlowCase{"DownlinkNeverAnswered", {NetFault::NeverAnswer, 0}},
                                           SlowCase{"DownlinkOneBytePerSecond", {NetFault::SlowBytes, 0}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
