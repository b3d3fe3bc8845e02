// ns devices, send and events of the lora-modem binary against the network-server emulator.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include "emulator/netserver/deviceapi.h"
#include "emulator/netserver/netserveremulator.h"
#include "tests/cli/clirun.h"
#include "tests/fixtures/tempfolder.h"

namespace {

const std::string kToken = "cli-test-token";
const std::string kFirst = "0102030405060708";
const std::string kTime1 = "2024-05-14T09:21:07.123456Z";
const std::string kTime2 = "2024-05-14T09:31:07.654321Z";
const std::string kTime3 = "2024-05-14T09:41:07.000000Z";
const std::string kFirstEvents = kTime1 + " up fcnt=1 rssi=-57 snr=9.5\n" + kTime2 + " up fcnt=2 rssi=-57 snr=9.5 data=0102\n" +
                                 kTime2 + " error fcnt=0 error=codec failed\n" + kTime1 + " join rssi=-57 snr=9.5\n";

std::vector<emu::EmuDevice> Devices()
{
    return {{kFirst, "modem-1",
             {emu::UplinkEvent(kFirst, kTime1, std::nullopt, 1), emu::UplinkEvent(kFirst, kTime2, "AQI=", 2),
              emu::ErrorEvent(kFirst, kTime2, "codec failed"), emu::JoinEvent(kFirst, kTime1)}},
            {"1112131415161718", "modem-2", {}}};
}

// The settings file the window reads, in a user folder of the test's own.
class NetServerCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        ::setenv("XDG_CONFIG_HOME", config.Path("").c_str(), 1);
        ::unsetenv("LORA_MODEM_TOKEN");
        WriteSettings(server.BaseUrl(), kToken);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    void WriteSettings(const std::string &url, const std::string &token)
    {
        std::filesystem::create_directories(config.Path("lora-modem-configurator"));
        config.Write("lora-modem-configurator/configurator.ini",
                     "[logo]\nurl=http://example.invalid\n\n[netserver]\nbaseUrl=" + url + "\ntoken=\"" + token + "\"\n");
    }

    TempFolder config;
    emu::NetServerEmulator server{kToken, Devices()};
};

struct NsCase {
    const char *name;
    std::vector<std::string> args;
    std::string out;
    std::string target; // of the one request
    std::string body;
};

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
    const std::vector<emu::RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, GetParam().target);
    EXPECT_EQ(requests[0].body, GetParam().body);
    ASSERT_NE(requests[0].FindHeader("Grpc-Metadata-Authorization"), nullptr);
    EXPECT_EQ(*requests[0].FindHeader("Grpc-Metadata-Authorization"), kToken);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, NsTest,
    ::testing::Values(
        NsCase{"Devices", {"devices"}, kFirst + "\n1112131415161718\n", "/api/devices?limit=1000", ""},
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
    const auto watch = [&](const std::string &out) {
        if (!pushed && out == kFirstEvents) {
            pushed = true;
            server.PushEvent(emu::UplinkEvent(kFirst, kTime3, "AQID", 3));
            if (GetParam().end == FollowCase::ServerEndsStream) server.EndStream();
        }
        if (!ended && out == kFirstEvents + pushedLine) {
            ended = true;
            if (GetParam().end == FollowCase::CtrlC) ::kill(pid, SIGINT);
            if (GetParam().end == FollowCase::ServerStops) server.Stop();
        }
    };
    const CliRun run = RunLoraModem({"--quiet", "ns", "events", "--dev-eui", kFirst, "--follow"},
                                    [&pid](pid_t started) { pid = started; }, watch);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out, kFirstEvents + pushedLine);
    EXPECT_EQ(run.err, GetParam().err);
    EXPECT_EQ(server.Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, FollowTest,
    ::testing::Values(FollowCase{"CtrlC", FollowCase::CtrlC, 130, ""},
                      FollowCase{"ServerEndsStream", FollowCase::ServerEndsStream, 1,
                                 "lora-modem: The server closed the event stream\n"},
                      FollowCase{"ServerStops", FollowCase::ServerStops, 1, "lora-modem: The answer was cut short\n"}));

TEST_F(NetServerCliTest, FollowWithJsonStreamsOneEventALineAndTheFailureLast)
{
    const std::string up = R"({"event":{"fcnt":2,"rssi":-57.0,"snr":9.5,"time":")" + kTime2 + R"(","type":"up","data":"0102"}})";
    bool ended = false;
    const auto watch = [&](const std::string &out) {
        if (ended || std::count(out.begin(), out.end(), '\n') < 4) return;
        ended = true;
        server.EndStream();
    };
    const CliRun run = RunLoraModem({"--json", "ns", "events", "--dev-eui", kFirst, "--follow"}, {}, watch);
    EXPECT_TRUE(ended);
    EXPECT_EQ(run.status, 1);
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0]["event"]["type"], "up");
    EXPECT_EQ(lines[1], nlohmann::json::parse(up));
    EXPECT_EQ(lines[2]["event"]["error"], "codec failed");
    EXPECT_EQ(lines[3]["event"]["type"], "join");
    EXPECT_EQ(lines[4], nlohmann::json::parse(R"({"error":{"exit":1,"message":"The server closed the event stream"}})"));
}

TEST_F(NetServerCliTest, FollowingARefusedStreamIsAFailureWithTheStatus)
{
    WriteSettings(server.BaseUrl(), "stale-token");
    const CliRun run = RunLoraModem({"ns", "events", "--dev-eui", kFirst, "--follow"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lora-modem: Unexpected response status code: 401\n");
}

TEST_F(NetServerCliTest, TokenFromTheEnvironmentOverridesTheFile)
{
    WriteSettings(server.BaseUrl(), "stale-token");
    ::setenv("LORA_MODEM_TOKEN", kToken.c_str(), 1);
    const CliRun run = RunLoraModem({"ns", "devices"});
    ::unsetenv("LORA_MODEM_TOKEN");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kFirst + "\n1112131415161718\n");
}

TEST_F(NetServerCliTest, WrongTokenIsAFailureWithTheStatus)
{
    WriteSettings(server.BaseUrl(), "stale-token");
    const CliRun run = RunLoraModem({"ns", "devices"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lora-modem: Unexpected response status code: 401\n");
}

TEST_F(NetServerCliTest, UrlOptionOverridesTheFile)
{
    WriteSettings("http://127.0.0.1:1/nowhere", kToken);
    const CliRun run = RunLoraModem({"ns", "--url", server.BaseUrl(), "devices"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(server.Requests().size(), 1u);
}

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
    EXPECT_TRUE(server.Requests().empty());
}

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

} // namespace
