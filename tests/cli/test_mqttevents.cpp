// ns on a v4 server, and ns events over a real Mosquitto broker: the server's MQTT integration
// publishes each uplink there in one of its JSON forms.
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/netserver/netserveremulator.h"
#include "tests/cli/clirun.h"
#include "tests/cli/settingsfolder.h"
#include "tests/fixtures/mosquittobroker.h"
#include "tests/fixtures/silentlistener.h"
#include "tests/fixtures/tempfolder.h"
#include "tests/fixtures/uplinkpayloads.h"

namespace {

// The v3 token, sent as written.
const std::string kToken = "cli-v3-token";
const std::string kKey = "cli-v4-key"; // v4 takes it after "Bearer "
// The device the commands address; it is the first of the two DevEUIs in kBoth.
const std::string kFirst = "0102030405060708";
const std::string kApp = emu::kDemoApplicationUuid;

// Upper-cases each byte; the unsigned char cast keeps toupper defined for bytes above 127.
std::string Upper(std::string text)
{
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// text with each %U replaced by url.
std::string With(std::string text, const std::string &url)
{
    // Replaces every %U; for example, "%U/devices" becomes the base URL followed by /devices.
    for (size_t at = text.find("%U"); at != std::string::npos; at = text.find("%U")) text.replace(at, 2, url);
    return text;
}

using SettingsTest = SettingsFolder;

// A command against the emulator of either version, the version asked of the server (auto) or set.
struct VersionCase {
    const char *name;
    emu::ApiVersion version;
    std::string settings; // more [netserver] lines; %U: the base URL
    // The arguments after ns.
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    // The request targets the server must have seen, in order; an empty list means the command
    // stopped before sending anything.
    std::vector<std::string> targets;
    // The kind of credential the emulator treats the token as; with ReadOnlyKey a send is answered
    // 401.
    emu::TokenKind kind = emu::TokenKind::AdminUser;
};

std::ostream &operator<<(std::ostream &out, const VersionCase &c) { return out << c.name; }

class VersionTest : public SettingsTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, TheSameCommandOnEitherVersion)
{
    // The emulator's version decides what it answers and the credential it accepts; DemoDevices
    // supplies the two devices listed in kBoth.
    emu::NetServerEmulator server(GetParam().version == emu::ApiVersion::V4 ? "Bearer " + kKey : kToken,
                                  emu::DemoDevices(), GetParam().kind, GetParam().version);
    ASSERT_TRUE(server.Start());
    // v3 gets the token as written; v4 gets it after "Bearer ", which the settings leave out.
    const bool v4 = GetParam().version == emu::ApiVersion::V4;
    // The case's lines come after token and baseUrl, so a later token=stale, as in V4RefusedToken,
    // replaces the first.
    WriteSettings("token=" + (v4 ? kKey : kToken) + "\nbaseUrl=" + server.BaseUrl() + "\n" +
                  With(GetParam().settings, server.BaseUrl()));
    std::vector<std::string> args = {"ns"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliRun run = RunLoraModem(args);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, With(GetParam().err, server.BaseUrl()));
    std::vector<std::string> targets;
    // Only each request's target, path and query, is compared, in order.
    for (const emu::RecordedRequest &request : server.Requests()) targets.push_back(request.target);
    EXPECT_EQ(targets, GetParam().targets);
}

const std::string kBoth = "0102030405060708\n1112131415161718\n";
const std::string kNoRestEvents =
    "lora-modem: ChirpStack v4 has no event stream over REST: its uplinks come from its MQTT integration. Give "
    "--mqtt mqtt://HOST:1883 or set mqtt=mqtt://HOST:1883 under [netserver] in the settings file\n";

// Auto cases probe /api/tenants?limit=1 and report the version they find, while api= or --api
// skips the probe; NumberOnV4 probes and then refuses the ID, UuidOnV3 refuses before any request,
// --api v4 beats api=v3 from the settings, and an upper-case UUID is sent in lower case.
INSTANTIATE_TEST_SUITE_P(
    Cli, VersionTest,
    testing::Values(
        VersionCase{"AutoFindsV3", emu::ApiVersion::V3, "", {"devices"}, 0, kBoth,
                    "lora-modem: ChirpStack v3 found at %U\n", {"/api/tenants?limit=1", "/api/devices?limit=1000"}},
        VersionCase{"AutoFindsV4", emu::ApiVersion::V4, "applicationId=" + kApp + "\n", {"devices"}, 0, kBoth,
                    "lora-modem: ChirpStack v4 found at %U\n",
                    {"/api/tenants?limit=1", "/api/devices?limit=1000&applicationId=" + kApp}},
        VersionCase{"SetV4AsksNothing", emu::ApiVersion::V4, "api=v4\n",
                    {"devices", "--application-id", kApp}, 0, kBoth, "",
                    {"/api/devices?limit=1000&applicationId=" + kApp}},
        VersionCase{"ApiOptionOverridesSettings", emu::ApiVersion::V4, "api=v3\n",
                    {"--api", "v4", "send", "0102", "--dev-eui", kFirst}, 0,
                    "id=9b1e5a3c-0d4f-4e2a-8c61-000000000001\n", "lora-modem: queued for " + kFirst + "\n",
                    {"/api/devices/" + kFirst + "/queue"}},
        VersionCase{"V4NeedsAnApplication", emu::ApiVersion::V4, "api=v4\n", {"devices"}, 2, "",
                    "lora-modem: ChirpStack v4 lists the devices of one application: give --application-id UUID "
                    "or applicationId=UUID under [netserver] in the settings file\n",
                    {}},
        VersionCase{"NumberOnV4", emu::ApiVersion::V4, "applicationId=1\n", {"devices"}, 2, "",
                    "lora-modem: ChirpStack v4 found at %U\nlora-modem: the application ID must be a UUID such as "
                    "52f14cd4-c6f1-4fbd-8f87-4025e1d49242 (ChirpStack v4), not 1\n",
                    {"/api/tenants?limit=1"}},
        VersionCase{"UuidOnV3", emu::ApiVersion::V3, "api=v3\n", {"devices", "--application-id", kApp}, 2, "",
                    "lora-modem: the application ID must be a positive number (ChirpStack v3), not " + kApp + "\n",
                    {}},
        VersionCase{"BadVersion", emu::ApiVersion::V3, "api=v5\n", {"devices"}, 2, "",
                    "lora-modem: the API version must be auto, v3 or v4, not v5\n", {}},
        VersionCase{"V4EventsWithoutBroker", emu::ApiVersion::V4, "api=v4\n", {"events", "--dev-eui", kFirst}, 2,
                    "", kNoRestEvents, {}},
        // An administrator passes the access check for any device: the insert fails on its reference.
        VersionCase{"V4UnknownDevice", emu::ApiVersion::V4, "api=v4\n",
                    {"send", "01", "--dev-eui", "2122232425262728"}, 1, "",
                    "lora-modem: %U/devices/2122232425262728/queue: the server has no device 2122232425262728\n",
                    {"/api/devices/2122232425262728/queue", "/api/devices/2122232425262728"}},
        VersionCase{"V4ReadOnlyKeySends", emu::ApiVersion::V4, "api=v4\n", {"send", "01", "--dev-eui", kFirst}, 1, "",
                    "lora-modem: %U/devices/" + kFirst + "/queue: the server answered 401: the token is not allowed to "
                    "do this (read-only key, another tenant's key, or a revoked token)\n",
                    {"/api/devices/" + kFirst + "/queue"}, emu::TokenKind::ReadOnlyKey},
        VersionCase{"V4TenantKeyThroughAuto", emu::ApiVersion::V4, "applicationId=" + kApp + "\n", {"devices"}, 0, kBoth,
                    "lora-modem: ChirpStack v4 found at %U\n",
                    {"/api/tenants?limit=1", "/api/devices?limit=1000&applicationId=" + kApp}, emu::TokenKind::ApiKey},
        VersionCase{"V4ApplicationInUpperCase", emu::ApiVersion::V4, "api=v4\napplicationId=" + Upper(kApp) + "\n",
                    {"devices"}, 0, kBoth, "", {"/api/devices?limit=1000&applicationId=" + kApp}, emu::TokenKind::ApiKey},
        VersionCase{"V4RefusedToken", emu::ApiVersion::V4, "applicationId=" + kApp + "\ntoken=stale\n", {"devices"}, 1, "",
                    "lora-modem: %U/tenants?limit=1: the server is v4 and refused the token (the server answered 401: "
                    "InvalidToken)\n",
                    {"/api/tenants?limit=1"}, emu::TokenKind::AdminUser}),
    [](const testing::TestParamInfo<VersionCase> &info) { return std::string(info.param.name); });

TEST_F(SettingsTest, TheGrpcPortIsNamed)
{
    emu::NetServerEmulator server(kToken, emu::DemoDevices(), emu::TokenKind::AdminUser, emu::ApiVersion::V4);
    ASSERT_TRUE(server.Start());
    // The fault makes the emulator answer the first probe as a gRPC port would, and the CLI names
    // that in its message.
    server.SetFault({emu::NetFault::GrpcPort, 0});
    WriteSettings("token=" + kKey + "\nbaseUrl=" + server.BaseUrl() + "\n");
    const CliRun run = RunLoraModem({"ns", "devices"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "lora-modem: " + server.BaseUrl() +
                           "/tenants?limit=1: the URL points at the v4 gRPC port, not its REST proxy (point the base "
                           "URL at the REST proxy, chirpstack-rest-api, and end it in /api)\n");
}

// One uplink as the integration publishes it, retained so that the subscriber gets it on
// subscribing, and what ns events prints of it.
struct UplinkCase {
    const char *name;
    // The raw message as the integration publishes it.
    std::string payload;
    std::string out;
    // The expected stderr; for the Protobuf case, the not-JSON message followed by no events.
    std::string err;
};

std::ostream &operator<<(std::ostream &out, const UplinkCase &c) { return out << c.name; }

class BrokerTest : public SettingsTest {
protected:
    void SetUp() override
    {
        // With no broker to start, the case is skipped, not failed.
        if (!broker.Start()) GTEST_SKIP() << "mosquitto is not installed (scripts/setup-deps installs it)";
        // Every broker test runs v4 with mqtt= pointing at the broker started here.
        WriteSettings("token=" + kKey + "\napi=v4\nmqtt=" + broker.Url() + "\n");
    }
    MosquittoBroker broker;
};

class UplinkTest : public BrokerTest, public testing::WithParamInterface<UplinkCase> {};

TEST_P(UplinkTest, EachFormPrintsTheSameLine)
{
    // The topic is application/7/device/DevEUI/event/up; the uplink is published before ns events
    // runs, and --wait 2 bounds the run.
    ASSERT_TRUE(broker.Publish("application/7/device/" + kFirst + "/event/up", GetParam().payload));
    const CliRun run = RunLoraModem({"ns", "events", "--dev-eui", kFirst, "--wait", "2"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, GetParam().err);
}

// Each line is time, fcnt, fport, rssi, snr and data in hex: V4 keeps microseconds and +00:00, the
// v3 JSON form keeps Z, and a V4 uplink without snr prints snr=0.
INSTANTIATE_TEST_SUITE_P(
    Cli, UplinkTest,
    testing::Values(
        UplinkCase{"V4", kV4Uplink, "2024-05-14T09:21:07.123456+00:00 up fcnt=7 fport=3 rssi=-57 snr=9.5 data=0102\n", ""},
        UplinkCase{"V4WithoutSnr", kV4UplinkNoSnr, "2024-05-14T09:21:08+00:00 up fcnt=8 fport=3 rssi=-110 snr=0 data=03\n", ""},
        UplinkCase{"V3JsonV3", kJsonV3Uplink, "2024-05-14T09:21:07Z up fcnt=7 fport=3 rssi=-57 snr=9.5 data=0102\n", ""},
        UplinkCase{"V3JsonBase64Euis", kJsonUplinkBase64,
                   "2024-05-14T09:21:09.250Z up fcnt=9 fport=2 rssi=-57 snr=-2.25 data=0102\n", ""},
        UplinkCase{"Protobuf", kProtobufUplink, "",
                   "lora-modem: an uplink arrived that is not JSON (protobuf?): set the server's MQTT integration "
                   "to JSON (v4: json=true under [integration.mqtt]; v3: marshaler=\"json\")\n"
                   "lora-modem: no events\n"}),
    [](const testing::TestParamInfo<UplinkCase> &info) { return std::string(info.param.name); });

// How a followed subscription ends once the first uplink has been printed: Ctrl-C, or the broker
// goes away and is waited for, within a bound or until it is back.
enum class BrokerEnd { CtrlC, Stops, ComesBack };

struct EndCase {
    const char *name;
    BrokerEnd end;
    // Extra arguments; BrokerStops adds a 1 s bound.
    std::vector<std::string> args;
    // 130 is 128 plus SIGINT's 2, for the Ctrl-C sent after the last line.
    int status;
    std::string err; // %U: the broker's URL
};

std::ostream &operator<<(std::ostream &out, const EndCase &c) { return out << c.name; }

class FollowEndTest : public BrokerTest, public testing::WithParamInterface<EndCase> {};

TEST_P(FollowEndTest, FollowsUntilTheEnd)
{
    const std::string topic = "application/7/device/" + kFirst + "/event/up";
    // The first uplink is retained, so the subscriber gets it as soon as it subscribes.
    ASSERT_TRUE(broker.Publish(topic, kJsonV3Uplink));
    const std::string line = "2024-05-14T09:21:07Z up fcnt=7 fport=3 rssi=-57 snr=9.5 data=0102\n";
    const std::string next = "2024-05-14T09:21:09.250Z up fcnt=9 fport=2 rssi=-57 snr=-2.25 data=0102\n";
    // A gap line: two UTC times with milliseconds, then the captured broker URL and the cause.
    const std::regex gap(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z gap until \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z: )"
                         "(.*): the connection to the broker was lost\n");
    std::vector<std::string> args = {"--quiet", "ns", "events", "--dev-eui", kFirst, "--follow"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    pid_t pid = 0;
    // ended means the first line was seen and the end begun; republished means the second uplink
    // went out after the gap line.
    bool ended = false, republished = false;
    const CliRun run = RunLoraModem(args, [&pid](pid_t started) { pid = started; }, [&](const std::string &out) {
        // Compares the whole output with the first line, so it matches only while nothing else has
        // been printed.
        if (!ended && out == line) {
            ended = true;
            if (GetParam().end == BrokerEnd::CtrlC) return (void)::kill(pid, SIGINT);
            // Stopping the broker drops the connection; for ComesBack it is started again at once,
            // and a gap line is printed once events is back.
            broker.Stop();
            if (GetParam().end == BrokerEnd::ComesBack) {
                ASSERT_TRUE(broker.Start());
            }
        } else if (!republished && out.find(" gap until ") != std::string::npos) {
            // Published only after the gap line, so its line follows the gap.
            republished = true;
            ASSERT_TRUE(broker.Publish(topic, kJsonUplinkBase64));
        } else if (out.ends_with(next)) {
            ::kill(pid, SIGINT);
        }
    });
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.err, With(GetParam().err, broker.Url()));
    // Without a return only the first line is printed: Ctrl-C ends with 130 and no message, and a
    // stopped broker ends with 1 after the 1 s bound.
    if (GetParam().end != BrokerEnd::ComesBack) {
        EXPECT_EQ(run.out, line);
        return;
    }
    ASSERT_TRUE(run.out.starts_with(line) && run.out.ends_with(next)) << run.out;
    // The part between the first and last line must be exactly one gap line that names the
    // broker's URL.
    const std::string middle = run.out.substr(line.size(), run.out.size() - line.size() - next.size());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(middle, match, gap)) << middle;
    EXPECT_EQ(match[1], broker.Url());
}

// BrokerComesBack has no bound and ends with the 130 of the SIGINT sent after the second line.
INSTANTIATE_TEST_SUITE_P(Cli, FollowEndTest,
                         testing::Values(EndCase{"CtrlC", BrokerEnd::CtrlC, {}, 130, ""},
                                         EndCase{"BrokerStops", BrokerEnd::Stops, {"--reconnect-wait", "1"}, 1,
                                                 "lora-modem: %U: the connection to the broker was lost; not back "
                                                 "within 1 s\n"},
                                         EndCase{"BrokerComesBack", BrokerEnd::ComesBack, {}, 130, ""}),
                         [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

TEST_F(BrokerTest, ForEndsAFollowedSubscription)
{
    // --for 0.5 ends the follow after half a second with status 0; nothing was published, so
    // nothing is printed.
    const CliRun run = RunLoraModem({"ns", "events", "--dev-eui", kFirst, "--follow", "--for", "0.5"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
}

TEST_F(SettingsTest, NoBrokerListening)
{
    // Starting and then stopping a broker gives a URL where nothing listens, so the connection is
    // refused.
    MosquittoBroker gone;
    ASSERT_TRUE(gone.Start());
    const std::string url = gone.Url();
    gone.Stop();
    // No mqtt= in the settings: --mqtt gives the URL.
    WriteSettings("token=" + kKey + "\napi=v4\n");
    const CliRun run = RunLoraModem({"ns", "events", "--dev-eui", kFirst, "--mqtt", url});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "lora-modem: " + url + ": cannot connect to the broker: Connection refused\n");
}

// A host that takes the connection and never answers as a broker: no "no events" for a
// subscription that never was, and the command ends within its bound.
TEST_F(SettingsTest, SilentBroker)
{
    const SilentListener silent;
    // A port of 0 would mean the listener could not listen.
    ASSERT_NE(silent.Port(), 0);
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(silent.Port());
    WriteSettings("token=" + kKey + "\napi=v4\n");
    const CliRun run = RunLoraModem({"ns", "events", "--dev-eui", kFirst, "--mqtt", url});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The connection attempt gives up after 5000 ms, with nothing on stdout.
    EXPECT_EQ(run.err, "lora-modem: " + url + ": cannot connect to the broker: no answer within 5000 ms\n");
}

TEST_F(SettingsTest, APasswordInTheUrlIsRefused)
{
    WriteSettings("token=" + kKey + "\n");
    const CliRun run = RunLoraModem({"ns", "events", "--dev-eui", kFirst, "--mqtt", "mqtt://user:secret@h:1883"});
    EXPECT_EQ(run.status, 2);
    // Refused with status 2, and the message shows the URL without user and password.
    EXPECT_EQ(run.err, "lora-modem: malformed MQTT URL mqtt://h:1883: the password goes in the settings file or "
                       "$LORA_MODEM_MQTT_PASSWORD, not in the URL\n");
}

} // namespace
