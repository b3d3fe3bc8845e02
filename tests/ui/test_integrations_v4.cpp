// The network page on a ChirpStack v4 server, the version asked of the server (auto) or set,
// and the events read from a real Mosquitto broker that the server's MQTT integration feeds.
#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include "emulator/netserver/mqttuplinks.h"
#include "emulator/netserver/uplinkpublisher.h"
#include "tests/fixtures/loopbackport.h"
#include "tests/fixtures/mosquittobroker.h"
#include "tests/fixtures/silentlistener.h"
#include "tests/fixtures/uplinkpayloads.h"
#include "tests/ui/integrationsfixture.h"

namespace {

const std::string kApp = emu::kDemoApplicationUuid;
const std::vector<std::string> kAll = {kFirst, kSecond, kThird};
const std::string kProbe = "/api/tenants?limit=1";
const std::string kV3List = "/api/devices?limit=1000";
const std::string kV4List = "/api/devices?limit=1000&applicationId=" + kApp;
const std::string kNeedsUuid = "a UUID such as 52f14cd4-c6f1-4fbd-8f87-4025e1d49242 (ChirpStack v4)";
const std::string kNoRestEvents =
    "ChirpStack v4 has no event stream over REST: its uplinks come from its MQTT integration. Set "
    "mqtt=mqtt://HOST:1883 under [netserver] in the settings file";

// text with each %U (or %B) replaced by url.
std::string With(std::string text, const std::string &url)
{
    for (const char *mark : {"%U", "%B"})
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, 2, url);
    return text;
}

class V4Test : public IntegrationsTest {
protected:
    // A server of the version and a window whose settings say api and applicationId.
    void OpenAs(emu::ApiVersion version, const QString &api, const std::string &applicationId = {})
    {
        options.settings.api = api;
        options.settings.applicationId = QString::fromStdString(applicationId);
        Open(ThreeDevices(), emu::TokenKind::AdminUser, version);
    }

    std::vector<std::string> Targets() const
    {
        std::vector<std::string> targets;
        for (const emu::RecordedRequest &request : server->Requests()) targets.push_back(request.target);
        return targets;
    }
};

struct VersionListCase {
    const char *name;
    emu::ApiVersion version;
    QString api;
    std::string applicationId;
    std::string status; // %U: the base URL
    std::vector<std::string> items;
    std::vector<std::string> targets;
};
void PrintTo(const VersionListCase &c, std::ostream *out) { *out << c.name; }

class VersionListTest : public V4Test, public testing::WithParamInterface<VersionListCase> {};

TEST_P(VersionListTest, ListsAsTheVersionWants)
{
    OpenAs(GetParam().version, GetParam().api, GetParam().applicationId);
    Click(kGetDevices);
    EXPECT_EQ(StatusText(), With(GetParam().status, server->BaseUrl()));
    EXPECT_EQ(DevListItems(), GetParam().items);
    EXPECT_EQ(Targets(), GetParam().targets);
    // The question goes in v4's form, so that v4 checks the token; v3 has no route for it.
    for (const emu::RecordedRequest &request : server->Requests())
        EXPECT_EQ(request.headers, ExpectedHeaders(request.target == kProbe ? emu::ApiVersion::V4 : GetParam().version))
            << request.target;
}

INSTANTIATE_TEST_SUITE_P(
    Integrations, VersionListTest,
    testing::Values(
        VersionListCase{"V4", emu::ApiVersion::V4, "v4", kApp, "Request OK", kAll, {kV4List}},
        VersionListCase{"AutoFindsV4", emu::ApiVersion::V4, "auto", kApp,
                        "Request OK (ChirpStack v4 found at %U)", kAll, {kProbe, kV4List}},
        // A v3 server's outcomes read as they always have.
        VersionListCase{"AutoFindsV3", emu::ApiVersion::V3, "auto", "", "Request OK", kAll, {kProbe, kV3List}},
        VersionListCase{"V4WithoutApplication", emu::ApiVersion::V4, "v4", "",
                        "ChirpStack v4 lists the devices of one application: set applicationId under [netserver] in "
                        "the settings file to " + kNeedsUuid,
                        {}, {}},
        VersionListCase{"V4ApplicationNumber", emu::ApiVersion::V4, "v4", "1",
                        "applicationId in the settings file must be " + kNeedsUuid, {}, {}},
        VersionListCase{"AutoV4ApplicationNumber", emu::ApiVersion::V4, "auto", "1",
                        "applicationId in the settings file must be " + kNeedsUuid + " (ChirpStack v4 found at %U)",
                        {}, {kProbe}},
        VersionListCase{"AutoV3ApplicationUuid", emu::ApiVersion::V3, "auto", kApp,
                        "applicationId in the settings file must be a positive number",
                        {}, {kProbe}},
        VersionListCase{"UnknownVersion", emu::ApiVersion::V3, "v5", "",
                        "api in the settings file must be auto, v3 or v4, not v5", {}, {}}),
    kCaseName);

struct V4SendCase {
    const char *name;
    int portIndex;
    bool confirmed;
    std::string body;
};
void PrintTo(const V4SendCase &c, std::ostream *out) { *out << c.name; }

class V4SendTest : public V4Test, public testing::WithParamInterface<V4SendCase> {};

TEST_P(V4SendTest, QueuesTheV4Body)
{
    OpenAs(emu::ApiVersion::V4, "v4", kApp);
    GetDevices();
    DevList()->setCurrentIndex(1);
    SelectRadio(Find<QGroupBox>("LM_REST_GB_transport"), GetParam().portIndex);
    Find<QCheckBox>("LM_REST_check_confirmed")->setChecked(GetParam().confirmed);

    Click(kSend);
    EXPECT_EQ(StatusText(), "Request OK"); // the server answers {"id": "<UUID>"}
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/api/devices/" + kSecond + "/queue");
    Headers expected = ExpectedHeaders(emu::ApiVersion::V4);
    expected.emplace_back("Content-Length", std::to_string(GetParam().body.size()));
    EXPECT_EQ(requests[1].headers, expected);
    EXPECT_EQ(requests[1].body, GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Integrations, V4SendTest,
    testing::Values(
        V4SendCase{"Defaults", 2, false, R"({"queueItem":{"confirmed":false,"fPort":3,"data":"BAMxxQAIWpg="}})"},
        V4SendCase{"Port1", 0, false, R"({"queueItem":{"confirmed":false,"fPort":1,"data":"BAMxxQAIWpg="}})"},
        V4SendCase{"Confirmed", 2, true, R"({"queueItem":{"confirmed":true,"fPort":3,"data":"BAMxxQAIWpg="}})"}),
    kCaseName);

TEST_F(V4Test, TheServerIsAskedOncePerBaseUrlAndToken)
{
    OpenAs(emu::ApiVersion::V4, "auto", kApp);
    Click(kGetDevices);
    Click(kSend);
    EXPECT_EQ(StatusText(), "Request OK");
    Click(kGetDevices);
    EXPECT_EQ(StatusText(), "Request OK");
    EXPECT_EQ(Targets(), (std::vector<std::string>{kProbe, kV4List, "/api/devices/" + kFirst + "/queue", kV4List}));

    // Another server (a v3 one) is asked anew, and the first is still known.
    emu::NetServerEmulator other(kToken.toStdString(), ThreeDevices());
    ASSERT_TRUE(other.Start());
    Edit("LM_REST_lbe_URL")->setText(QString::fromStdString(other.BaseUrl()));
    Click(kSend);
    EXPECT_EQ(StatusText(), "Request OK");
    ASSERT_EQ(other.Requests().size(), 2u);
    EXPECT_EQ(other.Requests()[1].body, R"({"deviceQueueItem":{"confirmed":false,"data":"BAMxxQAIWpg=","fPort":3}})");
    Edit("LM_REST_lbe_URL")->setText(QString::fromStdString(server->BaseUrl()));
    Click(kSend);
    EXPECT_EQ(StatusText(), "Request OK");
    EXPECT_EQ(Targets().size(), 5u);
}

// On a v3 server the texts are the ones the page always had, the probe before them unsaid.
TEST_F(V4Test, AV3ServerFoundByAutoShowsTheTextsOfOld)
{
    OpenAs(emu::ApiVersion::V3, "auto");
    Click(kGetDevices);
    EXPECT_EQ(StatusText(), "Request OK");
    const std::string unknown = "3132333435363738";
    DevList()->addItem(QString::fromStdString(unknown));
    DevList()->setCurrentIndex(DevList()->count() - 1);
    Click(kReadEvents);
    EXPECT_EQ(StatusText(), "Unexpected response status code: 404");
    EXPECT_EQ(Targets(), (std::vector<std::string>{kProbe, kV3List, "/api/devices/" + unknown + "/events"}));
}

// A token v4 refuses (malformed, expired) is said at once; one that only may not list tenants
// (a tenant's key) is v4 all the same.
TEST_F(V4Test, ARefusedTokenIsSaidByTheProbe)
{
    OpenAs(emu::ApiVersion::V4, "auto", kApp);
    Edit("LM_REST_lbe_token")->setText("not-the-token");
    Click(kGetDevices);
    EXPECT_EQ(StatusText(), With("%U/tenants?limit=1: the server is v4 and refused the token (the server answered 401: "
                                 "InvalidToken)",
                                 server->BaseUrl()));
    EXPECT_EQ(Targets(), std::vector<std::string>{kProbe});
}

enum class ProbeBreakage { ServerDown, GrpcPort };

struct ProbeFailureCase {
    const char *name;
    ProbeBreakage breakage;
    QString button;
    std::string status; // %U: the base URL
};
void PrintTo(const ProbeFailureCase &c, std::ostream *out) { *out << c.name; }

class ProbeFailureTest : public V4Test, public testing::WithParamInterface<ProbeFailureCase> {};

TEST_P(ProbeFailureTest, SaysWhyAndSendsNothing)
{
    OpenAs(emu::ApiVersion::V4, "auto", kApp);
    DevList()->addItem(QString::fromStdString(kFirst));
    Memo()->setPlainText(QString::fromStdString(kMarker));
    const std::string base = server->BaseUrl();
    if (GetParam().breakage == ProbeBreakage::ServerDown) server->Stop();
    else server->SetFault({emu::NetFault::GrpcPort, 0});

    Click(GetParam().button);
    EXPECT_EQ(StatusText(), With(GetParam().status, base));
    EXPECT_EQ(Targets(), GetParam().breakage == ProbeBreakage::ServerDown ? std::vector<std::string>{}
                                                                           : std::vector<std::string>{kProbe});
    EXPECT_EQ(DevListItems(), std::vector<std::string>{kFirst});
    EXPECT_EQ(MemoText(), GetParam().button == kReadEvents ? "" : kMarker);
}

const std::string kGrpcPort = "%U/tenants?limit=1: the URL points at the v4 gRPC port, not its REST proxy (point the "
                              "base URL at the REST proxy, chirpstack-rest-api, and end it in /api)";

INSTANTIATE_TEST_SUITE_P(
    Integrations, ProbeFailureTest,
    testing::Values(
        ProbeFailureCase{"ListServerDown", ProbeBreakage::ServerDown, kGetDevices, "%U/tenants?limit=1: Connection refused"},
        ProbeFailureCase{"SendServerDown", ProbeBreakage::ServerDown, kSend, "%U/tenants?limit=1: Connection refused"},
        ProbeFailureCase{"EventsServerDown", ProbeBreakage::ServerDown, kReadEvents,
                         "%U/tenants?limit=1: Connection refused"},
        ProbeFailureCase{"ListGrpcPort", ProbeBreakage::GrpcPort, kGetDevices, kGrpcPort}),
    kCaseName);

struct NoBrokerCase {
    const char *name;
    emu::ApiVersion version;
    QString api;
    std::string status; // %U: the base URL
    std::vector<std::string> targets;
};
void PrintTo(const NoBrokerCase &c, std::ostream *out) { *out << c.name; }

class NoBrokerTest : public V4Test, public testing::WithParamInterface<NoBrokerCase> {};

TEST_P(NoBrokerTest, EventsWithoutABroker)
{
    OpenAs(GetParam().version, GetParam().api);
    DevList()->addItem(QString::fromStdString(kFirst));
    Memo()->setPlainText(QString::fromStdString(kMarker));
    Click(kReadEvents);
    EXPECT_EQ(StatusText(), With(GetParam().status, server->BaseUrl()));
    EXPECT_EQ(Targets(), GetParam().targets);
    if (GetParam().version == emu::ApiVersion::V4) EXPECT_EQ(MemoText(), "");
    else EXPECT_EQ(MemoText(), "2. up  " + kTime2 + "  01 02  \n1. up  " + kTime1 + "   ");
}

INSTANTIATE_TEST_SUITE_P(
    Integrations, NoBrokerTest,
    testing::Values(NoBrokerCase{"V4", emu::ApiVersion::V4, "v4", kNoRestEvents, {}},
                    NoBrokerCase{"AutoFindsV4", emu::ApiVersion::V4, "auto",
                                 kNoRestEvents + " (ChirpStack v4 found at %U)", {kProbe}},
                    NoBrokerCase{"AutoFindsV3", emu::ApiVersion::V3, "auto", "Request OK",
                                 {kProbe, "/api/devices/" + kFirst + "/events"}}),
    kCaseName);

// Uplinks as the integration publishes them, retained so that the window gets them on
// subscribing: each under its own application so that several stay on the broker at once.
struct BrokerCase {
    const char *name;
    emu::ApiVersion version;
    std::vector<std::string> payloads; // published to application/<1, 2, ...>/device/<first>/event/up
    std::string memo;
    std::string status;
    QString topic = {}; // the settings' mqtt_topic
};
void PrintTo(const BrokerCase &c, std::ostream *out) { *out << c.name; }

// A window whose settings name a broker the test runs.
class BrokerTest : public V4Test {
protected:
    void SetUp() override
    {
        V4Test::SetUp();
        if (!broker.Start()) GTEST_SKIP() << "mosquitto is not installed (scripts/setup-deps installs it)";
        options.settings.mqttUrl = QString::fromStdString(broker.Url());
    }
    MosquittoBroker broker;
};

class BrokerEventsTest : public BrokerTest, public testing::WithParamInterface<BrokerCase> {};

TEST_P(BrokerEventsTest, ShowsTheUplinksAsTheRestEventsAre)
{
    for (size_t i = 0; i < GetParam().payloads.size(); ++i)
        ASSERT_TRUE(broker.Publish("application/" + std::to_string(i + 1) + "/device/" + kFirst + "/event/up",
                                   GetParam().payloads[i]));
    options.settings.mqttTopic = GetParam().topic;
    const bool v4 = GetParam().version == emu::ApiVersion::V4;
    OpenAs(GetParam().version, v4 ? "v4" : "v3", v4 ? kApp : "");
    GetDevices();
    Memo()->setPlainText(QString::fromStdString(kMarker));

    Click(kReadEvents);
    EXPECT_EQ(StatusText(), GetParam().status);
    EXPECT_EQ(MemoText(), GetParam().memo);
    EXPECT_EQ(Targets(), std::vector<std::string>{v4 ? kV4List : kV3List}) << "the events come from the broker alone";
}

const std::string kV4OtherDevice =
    R"({"time":"2024-05-14T09:21:09+00:00","deviceInfo":{"devEui":"1112131415161718"},"fCnt":1,"fPort":3,)"
    R"("data":"BQ=="})";

INSTANTIATE_TEST_SUITE_P(
    Integrations, BrokerEventsTest,
    testing::Values(
        BrokerCase{"V4", emu::ApiVersion::V4, {kV4Uplink}, "1. up  2024-05-14T09:21:07.123456+00:00  01 02  ", "Request OK"},
        BrokerCase{"V4WithoutSnr", emu::ApiVersion::V4, {kV4UplinkNoSnr}, "1. up  2024-05-14T09:21:08+00:00  03  ",
                   "Request OK"},
        BrokerCase{"V3JsonV3", emu::ApiVersion::V3, {kJsonV3Uplink}, "1. up  2024-05-14T09:21:07Z  01 02  ", "Request OK"},
        BrokerCase{"V3JsonBase64Euis", emu::ApiVersion::V3, {kJsonUplinkBase64}, "1. up  2024-05-14T09:21:09.250Z  01 02  ",
                   "Request OK"},
        BrokerCase{"NewestOnTop", emu::ApiVersion::V4, {kV4Uplink, kV4UplinkNoSnr},
                   "2. up  2024-05-14T09:21:08+00:00  03  \n1. up  2024-05-14T09:21:07.123456+00:00  01 02  ",
                   "Request OK"},
        // A topic of the settings' own that carries every device's uplinks.
        BrokerCase{"OtherDeviceLeftOut", emu::ApiVersion::V4, {kV4OtherDevice, kV4UplinkNoSnr},
                   "1. up  2024-05-14T09:21:08+00:00  03  ", "Request OK", "application/+/device/+/event/up"},
        BrokerCase{"Protobuf", emu::ApiVersion::V4, {kProtobufUplink}, "",
                   "An uplink arrived that is not JSON (protobuf?): set the server's MQTT integration to JSON (v4: "
                   "json=true under [integration.mqtt]; v3: marshaler=\"json\")"},
        // The broker keeps no past uplinks: the first one may take a while, then the read ends.
        BrokerCase{"NoUplinks", emu::ApiVersion::V4, {}, "", "No events"}),
    kCaseName);

// The emulator's integration publishes the device's uplink once a second while the window
// listens: the window's line is the uplink's, in either version's JSON (v3: both marshalers; its
// json form has no gateway time, as from a gateway without GPS, and the server's publishedAt).
struct PublishedCase {
    const char *name;
    emu::ApiVersion version;
    emu::V3Marshaler marshaler = emu::V3Marshaler::JsonV3;
};
void PrintTo(const PublishedCase &c, std::ostream *out) { *out << c.name; }

class PublishedUplinkTest : public BrokerTest, public testing::WithParamInterface<PublishedCase> {};

TEST_P(PublishedUplinkTest, ShowsWhatTheIntegrationPublishes)
{
    const emu::ApiVersion version = GetParam().version;
    const bool v4 = version == emu::ApiVersion::V4;
    OpenAs(version, v4 ? "v4" : "v3", v4 ? kApp : "");
    GetDevices();
    emu::EmuDevice device = ThreeDevices()[0];
    if (v4) device.applicationId = kApp;
    emu::UplinkPublisher publisher;
    std::string why;
    ASSERT_TRUE(publisher.Connect(broker.Url(), why)) << why;
    std::atomic<bool> listening = true;
    std::thread integration([&] {
        while (listening) {
            publisher.Publish(emu::MqttUplinkTopic(device),
                              emu::MqttUplinkJson(version, device, 7, "AQI=", kTime1, GetParam().marshaler));
            for (int i = 0; i < 10 && listening; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    Click(kReadEvents);
    listening = false;
    integration.join();
    EXPECT_EQ(StatusText(), "Request OK");
    // One line as a rule; a busy machine may let the next second's uplink in as well.
    const std::string memo = MemoText();
    EXPECT_TRUE(memo.ends_with("1. up  " + kTime1 + "  01 02  ")) << memo;
}

INSTANTIATE_TEST_SUITE_P(Integrations, PublishedUplinkTest,
                         testing::Values(PublishedCase{"V3", emu::ApiVersion::V3},
                                         PublishedCase{"V3JsonMarshaler", emu::ApiVersion::V3, emu::V3Marshaler::Json},
                                         PublishedCase{"V4", emu::ApiVersion::V4}),
                         kCaseName);

struct BrokerFailureCase {
    const char *name;
    std::string url;    // %B: a port of 127.0.0.1 where nothing listens
    std::string status; // %B as above; ending in ": ", what the status starts with
};
void PrintTo(const BrokerFailureCase &c, std::ostream *out) { *out << c.name; }

class BrokerFailureTest : public V4Test, public testing::WithParamInterface<BrokerFailureCase> {};

TEST_P(BrokerFailureTest, SaysWhyWithoutThePassword)
{
    const std::string nobody = "mqtt://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    options.settings.mqttUrl = QString::fromStdString(With(GetParam().url, nobody));
    OpenAs(emu::ApiVersion::V4, "v4");
    DevList()->addItem(QString::fromStdString(kFirst));
    Memo()->setPlainText(QString::fromStdString(kMarker));
    Click(kReadEvents);
    const std::string status = With(GetParam().status, nobody);
    if (status.ends_with(": ")) EXPECT_TRUE(StatusText().starts_with(status)) << StatusText();
    else EXPECT_EQ(StatusText(), status);
    EXPECT_EQ(MemoText(), "");
    EXPECT_TRUE(server->Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Integrations, BrokerFailureTest,
    testing::Values(BrokerFailureCase{"NotListening", "%B", "%B: cannot connect to the broker: Connection refused"},
                    BrokerFailureCase{"PasswordInUrl", "mqtt://lora:secret@127.0.0.1:1883",
                                      "mqtt://127.0.0.1:1883: the password goes in the settings file or "
                                      "$LORA_MODEM_MQTT_PASSWORD, not in the URL"},
                    // The resolver's reason differs between machines (no such name, no DNS at all).
                    BrokerFailureCase{"UnknownHost", "mqtt://broker.invalid:1883",
                                      "mqtt://broker.invalid:1883: cannot connect to the broker: "},
                    BrokerFailureCase{"NotMqtt", "http://127.0.0.1:1883",
                                      "http://127.0.0.1:1883: an MQTT URL starts with mqtt:// or mqtts://"}),
    kCaseName);

// A host that takes the connection and never answers as a broker: the read ends all the same.
TEST_F(V4Test, SilentBrokerEndsWithinItsBound)
{
    const SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    options.settings.mqttUrl = QString::fromStdString("mqtt://127.0.0.1:" + std::to_string(silent.Port()));
    OpenAs(emu::ApiVersion::V4, "v4");
    DevList()->addItem(QString::fromStdString(kFirst));
    const auto start = std::chrono::steady_clock::now();
    Click(kReadEvents);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(StatusText(), options.settings.mqttUrl.toStdString() +
                                ": cannot connect to the broker: no answer within 5000 ms");
}

} // namespace
