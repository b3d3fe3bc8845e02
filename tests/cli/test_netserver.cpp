// ns devices, send and events of the lora-modem binary against the network-server emulator.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "emulator/netserver/deviceapi.h"
#include "emulator/netserver/netserveremulator.h"
#include "tests/cli/clirun.h"
#include "tests/fixtures/tempfolder.h"

namespace {

// Runs the lora-modem binary's "ns" subcommands against an in-process network-server emulator and
// checks exit status, stdout, stderr and the requests the emulator recorded. Each fixture starts
// the emulator with the two devices from Devices(), points XDG_CONFIG_HOME at a temporary folder
// holding a settings file with the emulator's base URL and a token, and clears LORA_MODEM_TOKEN so
// the file alone supplies the token unless a test sets it. The follow tests act from a watch
// callback that sees stdout as it grows, pushing an event and then ending the stream, stopping the
// server or signalling the child. Parameterised suites cover single requests, refusals made before
// any request, and server answers that depend on the token kind.
const std::string kToken = "cli-test-token";
const std::string kFirst = "0102030405060708";
const std::string kSecond = "1112131415161718"; // a device without events
const std::string kUnknown = "2122232425262728";
const std::string kTime1 = "2024-05-14T09:21:07.123456Z";
const std::string kTime2 = "2024-05-14T09:31:07.654321Z";
const std::string kTime3 = "2024-05-14T09:41:07.000000Z";
// The exact text output for kFirst's four stored events, one line each, in the order Devices()
// stores them rather than by time (the join at kTime1 comes last); the follow tests compare stdout
// to it to know every stored event has been printed.
const std::string kFirstEvents = kTime1 + " up fcnt=1 rssi=-57 snr=9.5\n" + kTime2 + " up fcnt=2 rssi=-57 snr=9.5 data=0102\n" +
                                 kTime2 + " error fcnt=0 error=codec failed\n" + kTime1 + " join rssi=-57 snr=9.5\n";

// text with each %U replaced by the server's base URL.
std::string WithUrl(std::string text, const std::string &baseUrl)
{
    // Each pass replaces the first %U left in the text; a text without %U, empty included, comes
    // back unchanged.
    for (size_t at = text.find("%U"); at != std::string::npos; at = text.find("%U")) text.replace(at, 2, baseUrl);
    return text;
}

// kFirst holds two uplinks, an error and a join; kSecond holds none and serves the "no events" and
// --wait cases; kUnknown is left out so the server has no such device.
std::vector<emu::EmuDevice> Devices()
{
    // Uplink payloads are base64: "AQI=" shows as data=0102 in kFirstEvents, and an uplink with an
    // empty payload prints no data= field at all.
    return {{kFirst, "modem-1",
             {emu::UplinkEvent(kFirst, kTime1, "", 1), emu::UplinkEvent(kFirst, kTime2, "AQI=", 2),
              emu::ErrorEvent(kFirst, kTime2, "codec failed"), emu::JoinEvent(kFirst, kTime1)}},
            {kSecond, "modem-2", {}}};
}

// The settings file the window reads, in a user folder of the test's own.
class NetServerCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before the binary runs if the emulator cannot start.
        ASSERT_TRUE(server.Start());
        ::setenv("XDG_CONFIG_HOME", config.Path("").c_str(), 1);
        ::unsetenv("LORA_MODEM_TOKEN");
        // Written once the emulator has started, so the file names that emulator's base URL.
        WriteSettings(server.BaseUrl(), kToken);
    }
    // Unsets XDG_CONFIG_HOME so no later test points at this test's temporary folder.
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // Overwrites the whole settings file; tests call it again after SetUp to swap in another URL
    // or token. The token is written in quotes here, yet the request header must carry it without
    // them.
    void WriteSettings(const std::string &url, const std::string &token)
    {
        std::filesystem::create_directories(config.Path("lora-modem-configurator"));
        config.Write("lora-modem-configurator/configurator.ini",
                     "[logo]\nurl=http://example.invalid\n\n[netserver]\napi=v3\nbaseUrl=" + url + "\ntoken=\"" + token +
                         "\"\n");
    }

    TempFolder config;
    // Built afresh for each test, so the request count starts at zero in every test.
    emu::NetServerEmulator server{kToken, Devices()};
};

// One "ns" command that makes a single request: the arguments after "--quiet ns", the expected
// stdout, and the target and body of that request.
struct NsCase {
    const char *name;
    std::vector<std::string> args;
    std::string out;
    std::string target; // of the one request
    std::string body;
};

// Gives gtest the case name to print in failure messages.
std::ostream &operator<<(std::ostream &out, const NsCase &c) { return out << c.name; }

class NsTest : public NetServerCliTest, public ::testing::WithParamInterface<NsCase> {};

TEST_P(NsTest, OneRequestWithTheSettingsTokenAndItsLines)
{
    std::vector<std::string> args = {"--quiet", "ns"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliRun run = RunLoraModem(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, "");
    // Exactly one request is allowed; a retry or a second call fails here.
    const std::vector<emu::RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, GetParam().target);
    EXPECT_EQ(requests[0].body, GetParam().body);
    // The token from the settings file must reach the server in this header, byte for byte.
    ASSERT_NE(requests[0].FindHeader("Grpc-Metadata-Authorization"), nullptr);
    EXPECT_EQ(*requests[0].FindHeader("Grpc-Metadata-Authorization"), kToken);
}

// "Send" with no --fport or --confirmed gives fPort 3 and confirmed false; the hex "04 03 31 C5"
// travels as base64 "BAMxxQ==" and stdout shows fcnt=0. "Devices" prints one EUI per line.
INSTANTIATE_TEST_SUITE_P(
    Cli, NsTest,
    ::testing::Values(
        NsCase{"Devices", {"devices"}, kFirst + "\n" + kSecond + "\n", "/api/devices?limit=1000", ""},
        NsCase{"Send", {"send", "04 03 31 C5", "--dev-eui", kFirst},
               "fcnt=0\n", "/api/devices/" + kFirst + "/queue",
               R"({"deviceQueueItem":{"confirmed":false,"data":"BAMxxQ==","fPort":3}})"},
        NsCase{"SendConfirmedOnPortOne", {"send", "0102", "--confirmed", "--fport", "1", "--dev-eui", kFirst},
               "fcnt=0\n", "/api/devices/" + kFirst + "/queue",
               R"({"deviceQueueItem":{"confirmed":true,"data":"AQI=","fPort":1}})"},
        NsCase{"Events", {"events", "--dev-eui", kFirst}, kFirstEvents, "/api/devices/" + kFirst + "/events", ""}));

// How a followed stream is ended once an event pushed while it was open has been printed.
struct FollowCase {
    const char *name;
    // CtrlC signals the child, ServerEndsStream closes the stream from the server, ServerStops
    // shuts the emulator down.
    enum { CtrlC, ServerEndsStream, ServerStops } end;
    int status;
    std::string err;
};

std::ostream &operator<<(std::ostream &out, const FollowCase &c) { return out << c.name; }

class FollowTest : public NetServerCliTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowTest, PrintsEachEventAsItArrivesUntilTheEnd)
{
    const std::string pushedLine = kTime3 + " up fcnt=3 rssi=-57 snr=9.5 data=010203\n";
    pid_t pid = 0;
    bool pushed = false, ended = false;
    // Called with all of stdout so far, possibly many times; the pushed and ended flags make each
    // step happen only once.
    const auto watch = [&](const std::string &out) {
        if (!pushed && out == kFirstEvents) {
            pushed = true;
            server.PushEvent(kFirst, emu::UplinkEvent(kFirst, kTime3, "AQID", 3));
            // The stream is ended right after the push, yet the pushed event must still be printed
            // before the failure.
            if (GetParam().end == FollowCase::ServerEndsStream) server.EndStream();
        }
        if (!ended && out == kFirstEvents + pushedLine) {
            ended = true;
            // pid was set by the start callback before any output arrived; SIGINT must lead to
            // status 130.
            if (GetParam().end == FollowCase::CtrlC) ::kill(pid, SIGINT);
            if (GetParam().end == FollowCase::ServerStops) server.Stop();
        }
    };
    const CliRun run = RunLoraModem({"--quiet", "ns", "events", "--dev-eui", kFirst, "--follow"},
                                    [&pid](pid_t started) { pid = started; }, watch);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out, kFirstEvents + pushedLine);
    EXPECT_EQ(run.err, WithUrl(GetParam().err, server.BaseUrl()));
    // A followed stream stays one request from start to end, with no reconnect.
    EXPECT_EQ(server.Requests().size(), 1u);
}

// 130 is 128 plus SIGINT's number; both server-side endings are failures with status 1 and a
// message naming the events URL under the base URL.
INSTANTIATE_TEST_SUITE_P(
    Cli, FollowTest,
    ::testing::Values(FollowCase{"CtrlC", FollowCase::CtrlC, 130, ""},
                      FollowCase{"ServerEndsStream", FollowCase::ServerEndsStream, 1,
                                 "lora-modem: %U/devices/" + kFirst + "/events: The server closed the event stream\n"},
                      FollowCase{"ServerStops", FollowCase::ServerStops, 1,
                                 "lora-modem: %U/devices/" + kFirst + "/events: The answer was cut short\n"}));

// In --json mode every event is one JSON line, and the failure that ends the stream comes last as
// an error object with the exit status.
TEST_F(NetServerCliTest, FollowWithJsonStreamsOneEventALineAndTheFailureLast)
{
    // The stored uplink with payload "AQI=" as JSON: rssi as a float, data as hex "0102".
    const std::string up = R"({"event":{"fcnt":2,"rssi":-57.0,"snr":9.5,"time":")" + kTime2 + R"(","type":"up","data":"0102"}})";
    bool ended = false;
    const auto watch = [&](const std::string &out) {
        // Four newlines mean the four stored events are out; only then is the stream closed, once.
        if (ended || std::count(out.begin(), out.end(), '\n') < 4) return;
        ended = true;
        server.EndStream();
    };
    const CliRun run = RunLoraModem({"--json", "ns", "events", "--dev-eui", kFirst, "--follow"}, {}, watch);
    EXPECT_TRUE(ended);
    EXPECT_EQ(run.status, 1);
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    // Four event lines plus the error line.
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0]["event"]["type"], "up");
    EXPECT_EQ(lines[1], nlohmann::json::parse(up));
    EXPECT_EQ(lines[2]["event"]["error"], "codec failed");
    EXPECT_EQ(lines[3]["event"]["type"], "join");
    const nlohmann::json error = {
        {"error",
         {{"exit", 1},
          {"message", server.BaseUrl() + "/devices/" + kFirst + "/events: The server closed the event stream"}}}};
    EXPECT_EQ(lines[4], error);
}

TEST_F(NetServerCliTest, FollowingARefusedStreamIsAFailureWithTheStatus)
{
    // A token the emulator does not accept makes it answer 401.
    WriteSettings(server.BaseUrl(), "stale-token");
    const CliRun run = RunLoraModem({"ns", "events", "--dev-eui", kFirst, "--follow"});
    EXPECT_EQ(run.status, 1);
    // A refused stream prints nothing on stdout; the status and reason go to stderr.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lora-modem: " + server.BaseUrl() + "/devices/" + kFirst +
                           "/events: the server answered 401: authentication failed: invalid token\n");
}

TEST_F(NetServerCliTest, TokenFromTheEnvironmentOverridesTheFile)
{
    WriteSettings(server.BaseUrl(), "stale-token");
    ::setenv("LORA_MODEM_TOKEN", kToken.c_str(), 1);
    // The environment token must win over the stale one in the file; it is cleared right after so
    // the rest of the test runs without it.
    const CliRun run = RunLoraModem({"ns", "devices"});
    ::unsetenv("LORA_MODEM_TOKEN");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kFirst + "\n" + kSecond + "\n");
}

TEST_F(NetServerCliTest, WrongTokenIsAFailureWithTheStatus)
{
    WriteSettings(server.BaseUrl(), "stale-token");
    const CliRun run = RunLoraModem({"ns", "devices"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lora-modem: Listing the devices failed: " + server.BaseUrl() +
                           "/devices?limit=1000: the server answered 401: authentication failed: invalid token\n");
}

TEST_F(NetServerCliTest, UrlOptionOverridesTheFile)
{
    // Port 1 on the loopback address is not the emulator, so the single recorded request shows the
    // --url value was used instead of the file.
    WriteSettings("http://127.0.0.1:1/nowhere", kToken);
    const CliRun run = RunLoraModem({"ns", "--url", server.BaseUrl(), "devices"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(server.Requests().size(), 1u);
}

// An "ns" command refused for its arguments: the expected stderr, with exit status 2 and no
// request to the server.
struct NsRefusal {
    const char *name;
    std::vector<std::string> args;
    std::string err;
};

std::ostream &operator<<(std::ostream &out, const NsRefusal &c) { return out << c.name; }

class NsRefusalTest : public NetServerCliTest, public ::testing::WithParamInterface<NsRefusal> {};

TEST_P(NsRefusalTest, ExitsTwoAndAsksNothing)
{
    std::vector<std::string> args = {"ns"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliRun run = RunLoraModem(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, GetParam().err);
    // Checked before anything is sent: a refused command never reaches the emulator.
    EXPECT_TRUE(server.Requests().empty());
}

// A missing --dev-eui gets a help hint and no "lora-modem:" prefix; a value with slashes and a
// query fails the 16-hex-digit rule instead of going into the request path; spaces alone count as
// separators, leaving no data.
INSTANTIATE_TEST_SUITE_P(
    Cli, NsRefusalTest,
    ::testing::Values(NsRefusal{"NoDevice", {"events"}, "--dev-eui is required\nRun with --help for more information.\n"},
                      NsRefusal{"ShortDevEui", {"send", "01", "--dev-eui", "0102"},
                                "lora-modem: --dev-eui must be 16 hex digits, not 0102\n"},
                      NsRefusal{"PathInDevEui", {"events", "--dev-eui", "../../devices?x"},
                                "lora-modem: --dev-eui must be 16 hex digits, not ../../devices?x\n"},
                      NsRefusal{"DataNotHex", {"send", "0G", "--dev-eui", kFirst},
                                "lora-modem: data must be hex bytes, not 0G\n"},
                      NsRefusal{"OnlySeparators", {"send", "  ", "--dev-eui", kFirst}, "lora-modem: no data to send\n"}));

// What a real server does that the client has to meet: the emulator in that behaviour, the
// settings file, the arguments after "ns", and what comes out. %U stands for the base URL.
struct RealServerCase {
    const char *name;
    emu::TokenKind kind;
    std::string settings; // more lines for the settings file's [netserver] section
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> targets; // of the requests, in order
};

std::ostream &operator<<(std::ostream &out, const RealServerCase &c) { return out << c.name; }

// A fixture of its own because the emulator's token kind comes from the case at construction; the
// case's settings lines are put before the fixed [netserver] section, so a second [netserver]
// section still sets applicationId.
class RealServerTest : public ::testing::TestWithParam<RealServerCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        ::setenv("XDG_CONFIG_HOME", config.Path("").c_str(), 1);
        ::unsetenv("LORA_MODEM_TOKEN");
        std::filesystem::create_directories(config.Path("lora-modem-configurator"));
        config.Write("lora-modem-configurator/configurator.ini", WithUrl(GetParam().settings, server.BaseUrl()) +
                                                                     "[netserver]\napi=v3\nbaseUrl=" + server.BaseUrl() +
                                                                     "\ntoken=" + kToken + "\n");
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    TempFolder config;
    emu::NetServerEmulator server{kToken, Devices(), GetParam().kind};
};

TEST_P(RealServerTest, CommandMeetsTheServer)
{
    std::vector<std::string> args = {"ns"};
    // %U may appear inside an argument, as in "%U/v3".
    for (const std::string &arg : GetParam().args) args.push_back(WithUrl(arg, server.BaseUrl()));
    const CliRun run = RunLoraModem(args);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, WithUrl(GetParam().err, server.BaseUrl()));
    std::vector<std::string> targets;
    for (const emu::RecordedRequest &request : server.Requests()) targets.push_back(request.target);
    EXPECT_EQ(targets, GetParam().targets);
}

// The request targets begin with /api while the error messages show %U/devices, so the base URL
// itself ends in /api.
const std::string kBothDevices = kFirst + "\n" + kSecond + "\n";
const std::string kApplicationList = "/api/devices?limit=1000&applicationID=1";
const std::string kApiKeyHint =
    "The token is an API key, which lists the devices of one application only: give --application-id N or "
    "applicationId=N under [netserver] in the settings file\n";
using emu::TokenKind;

// An API key without an application ID gets a 500 "subject must be user." plus kApiKeyHint; with
// ID 1, from the option or the settings, the list query gains &applicationID=1. The base URL
// "%U/v3" leads to /api/v3/... and a 404 with a hint; the 401 from an API key for an unknown
// device is read as no such device. Malformed input exits 2 with no request.
INSTANTIATE_TEST_SUITE_P(
    Cli, RealServerTest,
    ::testing::Values(
        RealServerCase{"ApiKeyListsItsApplication", TokenKind::ApiKey, "", {"--application-id", "1", "devices"}, 0,
                       kBothDevices, "", {kApplicationList}},
        RealServerCase{"ApplicationIdFromTheSettings", TokenKind::ApiKey, "[netserver]\napplicationId=1\n",
                       {"devices"}, 0, kBothDevices, "", {kApplicationList}},
        RealServerCase{"SettingsWithByteOrderMark", TokenKind::ApiKey, "\xEF\xBB\xBF[netserver]\napplicationId=1\n",
                       {"devices"}, 0, kBothDevices, "", {kApplicationList}},
        RealServerCase{"ApiKeyWithoutApplication", TokenKind::ApiKey, "", {"devices"}, 1, "",
                       "lora-modem: Listing the devices failed: %U/devices?limit=1000: the server answered 500: "
                       "subject must be user. " + kApiKeyHint,
                       {"/api/devices?limit=1000"}},
        RealServerCase{"UserListsEveryDevice", TokenKind::AdminUser, "", {"devices"}, 0, kBothDevices, "",
                       {"/api/devices?limit=1000"}},
        RealServerCase{"NoEventsStored", TokenKind::AdminUser, "", {"events", "--dev-eui", kSecond}, 0, "",
                       "lora-modem: no events\n", {"/api/devices/" + kSecond + "/events"}},
        RealServerCase{"BaseUrlWithTrailingSlash", TokenKind::AdminUser, "", {"--url", "%U/", "devices"}, 0,
                       kBothDevices, "", {"/api/devices?limit=1000"}},
        RealServerCase{"BaseUrlWithoutApi", TokenKind::AdminUser, "", {"--url", "%U/v3", "devices"}, 1, "",
                       "lora-modem: Listing the devices failed: %U/v3/devices?limit=1000: the server answered 404 "
                       "(the base URL normally ends in /api)\n",
                       {"/api/v3/devices?limit=1000"}},
        RealServerCase{"UnknownDeviceToAUser", TokenKind::AdminUser, "", {"events", "--dev-eui", kUnknown}, 1, "",
                       "lora-modem: %U/devices/" + kUnknown + "/events: the server has no device " + kUnknown +
                           " (the server answered 404: object does not exist)\n",
                       {"/api/devices/" + kUnknown + "/events"}},
        RealServerCase{"UnknownDeviceToAnApiKey", TokenKind::ApiKey, "", {"send", "01", "--dev-eui", kUnknown}, 1, "",
                       "lora-modem: %U/devices/" + kUnknown + "/queue: the server has no device " + kUnknown +
                           " (the server answered 401: authentication failed: not authorized)\n",
                       {"/api/devices/" + kUnknown + "/queue"}},
        RealServerCase{"MalformedUrl", TokenKind::AdminUser, "", {"--url", "http//h/api", "devices"}, 2, "",
                       "lora-modem: malformed URL: http//h/api (an http or https URL such as "
                       "http://192.168.1.10:8080/api)\n",
                       {}},
        RealServerCase{"ApplicationIdNotANumber", TokenKind::ApiKey, "", {"--application-id", "x1", "devices"}, 2, "",
                       "lora-modem: the application ID must be a positive number (ChirpStack v3), not x1\n", {}}));

// The server sends nothing until an event comes; --wait gives it the time.
TEST_F(NetServerCliTest, WaitLetsTheFirstEventComeLater)
{
    // Waits up to 3000 × 10 ms for the CLI's request, then 800 ms more, so the event arrives while
    // the request is already open and waiting; --wait 30 has to outlast that.
    std::thread pusher([this] {
        for (int i = 0; i < 3000 && server.Requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        server.PushEvent(kSecond, emu::UplinkEvent(kSecond, kTime3, "AQID", 3));
    });
    const CliRun run = RunLoraModem({"ns", "events", "--dev-eui", kSecond, "--wait", "30"});
    // Joined before the checks so the thread never outlives the emulator it uses.
    pusher.join();
    EXPECT_EQ(run.status, 0) << run.err;
    // Only the pushed event, as kSecond stored none.
    EXPECT_EQ(run.out, kTime3 + " up fcnt=3 rssi=-57 snr=9.5 data=010203\n");
    EXPECT_EQ(run.err, "");
}

} // namespace
