// ns wait-join: one device's join, from a real Mosquitto broker the server's integration publishes
// to, or from v3's REST event stream.
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/netserver/netserveremulator.h"
#include "tests/cli/clirun.h"
#include "tests/cli/settingsfolder.h"
#include "tests/fixtures/joinpayloads.h"
#include "tests/fixtures/mosquittobroker.h"
#include "tests/fixtures/tempfolder.h"

namespace {

// The device every wait in this file asks for; kOther differs only in its last digit, so an event
// for kOther must not end the wait.
const std::string kEui = "70b3d57ed0000001";
const std::string kOther = "70b3d57ed0000002";
// Full v4 result: the time and dev_addr come from the join event, and rssi and snr from the uplink
// that follows it. Without that uplink, the output drops rssi and snr, as the case that publishes
// only the join shows.
const std::string kJoinedV4 = "joined 2026-12-18T02:40:12.345678+00:00 rssi=-61 snr=9.5 dev_addr=01AB23CD\n";
// v3 gives its join no time: the time it arrived, in UTC.
const std::string kArrived = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)";

// Events already on the broker (retained), each (device, event, payload); the wait's arguments
// after --dev-eui; what it prints. out is a regular expression.
struct BrokerCase {
    const char *name;
    std::vector<std::vector<std::string>> events;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

std::ostream &operator<<(std::ostream &out, const BrokerCase &c) { return out << c.name; }

// Each test gets its own broker and writes settings that select api=v4, so the command reaches
// events only through the --mqtt URL given below.
class WaitJoinBrokerTest : public SettingsFolder, public testing::WithParamInterface<BrokerCase> {
protected:
    void SetUp() override
    {
        // If the broker cannot start, the case is skipped rather than failed, and no settings are
        // written.
        if (!broker.Start()) GTEST_SKIP() << "mosquitto is not installed (scripts/setup-deps installs it)";
        WriteSettings("token=unused\napi=v4\n");
    }
    MosquittoBroker broker;
};

TEST_P(WaitJoinBrokerTest, SaysWhatTheServerSaid)
{
    // Each event is published to application/<id>/device/<device>/event/<type>, so event[0] picks
    // the device and event[1] the event type. A failed publish stops the case before the command
    // runs.
    for (const std::vector<std::string> &event : GetParam().events)
        ASSERT_TRUE(broker.Publish("application/3f0d8b6e-52a1-4c7e-9b1d-6a2e4f8c0d17/device/" + event[0] + "/event/" +
                                       event[1],
                                   event[2]));
    // Fixed arguments come first and the case's own follow, so every case shares the device and
    // broker URL and adds only --for, --abp or --json.
    std::vector<std::string> args = {"ns", "wait-join", "--dev-eui", kEui, "--mqtt", broker.Url()};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliRun run = RunLoraModem(args);
    EXPECT_EQ(run.status, GetParam().status);
    // out must match the whole of stdout as a regular expression, not just a part of it. The
    // actual output is printed when it fails.
    EXPECT_TRUE(std::regex_match(run.out, std::regex(GetParam().out))) << run.out;
    EXPECT_EQ(run.err, GetParam().err);
}

// Puts a backslash before every regular-expression metacharacter ($& is the whole match), so
// literal text matches only itself. For example, "snr=9.5" becomes "snr=9\.5" and no longer
// matches "snr=9x5".
std::string Quoted(const std::string &text)
{
    return std::regex_replace(text, std::regex(R"([.+*?^$|(){}\[\]\\])"), R"(\$&)");
}

// Status 0 means a join was seen and printed. Status 1 means a join error or nothing within --for;
// the message goes to stderr after "lora-modem: " and stdout stays empty. A join without its
// uplink still succeeds once the bound runs out. With --abp the first uplink counts as the join
// and has no dev_addr; without --abp an uplink alone never does. Log events other than the two
// join errors are ignored, and so is another device's join. The lambda names each test after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Cli, WaitJoinBrokerTest,
    testing::Values(
        BrokerCase{"V4JoinAndItsUplink",
                   {{kEui, "join", joins::V4Join(kEui)}, {kEui, "up", joins::V4Up(kEui)}},
                   {"--for", "20"}, 0, Quoted(kJoinedV4), ""},
        BrokerCase{"V4JoinAsJson",
                   {{kEui, "join", joins::V4Join(kEui)}, {kEui, "up", joins::V4Up(kEui)}},
                   {"--for", "20", "--json"}, 0,
                   Quoted("{\n  \"dev_addr\": \"01AB23CD\",\n  \"joined\": true,\n  \"rssi\": -61.0,\n  \"snr\": 9.5,\n"
                          "  \"time\": \"2026-12-18T02:40:12.345678+00:00\"\n}\n"),
                   ""},
        BrokerCase{"V4JoinWithoutItsUplinkByTheBound", {{kEui, "join", joins::V4Join(kEui)}}, {"--for", "0.5"}, 0,
                   Quoted("joined 2026-12-18T02:40:12.345678+00:00 dev_addr=01AB23CD\n"), ""},
        BrokerCase{"V4DevNonceUsedBefore", {{kEui, "log", joins::V4Log(kEui, "OTAA", joins::kDevNonceUsed)}},
                   {"--for", "20"}, 1, "", "lora-modem: DevNonce has already been used\n"},
        BrokerCase{"V4WrongKey", {{kEui, "log", joins::V4Log(kEui, "UPLINK_MIC", joins::kMicInvalid)}},
                   {"--for", "20"}, 1, "", "lora-modem: MIC of join-request is invalid, make sure keys are correct\n"},
        BrokerCase{"V4OtherErrorsSayNothingOfTheJoin",
                   {{kEui, "log", joins::V4Log(kEui, "UPLINK_CODEC", "codec returned no object")}}, {"--for", "0.5"},
                   1, "", "lora-modem: did not join within 0.5 s\n"},
        BrokerCase{"V4AbpFirstUplink", {{kEui, "up", joins::V4Up(kEui)}}, {"--abp", "--for", "20"}, 0,
                   Quoted("joined 2026-12-18T02:40:12.345678+00:00 rssi=-61 snr=9.5\n"), ""},
        BrokerCase{"V4UplinkIsNoJoin", {{kEui, "up", joins::V4Up(kEui)}}, {"--for", "0.5"}, 1, "",
                   "lora-modem: did not join within 0.5 s\n"},
        BrokerCase{"V3JsonV3Join", {{kEui, "join", joins::V3Join(kEui)}}, {"--for", "20"}, 0,
                   "joined " + kArrived + " rssi=-61 snr=9\\.5 dev_addr=01AB23CD\n", ""},
        BrokerCase{"V3DevNonceUsedBefore", {{kEui, "error", joins::V3Error(kEui, "OTAA", joins::kV3DevNonceUsed)}},
                   {"--for", "20"}, 1, "", "lora-modem: validate dev-nonce error\n"},
        BrokerCase{"AnotherDevicesJoin", {{kOther, "join", joins::V4Join(kOther)}}, {"--for", "0.5"}, 1, "",
                   "lora-modem: did not join within 0.5 s\n"},
        BrokerCase{"Nothing", {}, {"--for", "0.5"}, 1, "", "lora-modem: did not join within 0.5 s\n"}),
    [](const testing::TestParamInfo<BrokerCase> &info) { return std::string(info.param.name); });

// v3 without a broker: the device's REST event stream, each line a {"result":...} object.
std::string StreamLine(const std::string &type, const std::string &payload)
{
    // Wraps one event as a single stream line. payloadJSON carries the event as a JSON string, not
    // a nested object. publishedAt is the time the Join case prints, unlike the broker's v3 case,
    // which prints the time of arrival.
    return nlohmann::json{{"result", {{"type", type}, {"payloadJSON", payload}, {"publishedAt", "2026-12-18T02:40:13.5Z"}}}}
        .dump();
}

struct StreamCase {
    const char *name;
    // One whole stream line, or empty to push nothing.
    std::string event;
    int status;
    std::string out;
    std::string err;
};

std::ostream &operator<<(std::ostream &out, const StreamCase &c) { return out << c.name; }

class WaitJoinStreamTest : public SettingsFolder, public testing::WithParamInterface<StreamCase> {};

TEST_P(WaitJoinStreamTest, ReadsV3sEventStream)
{
    // The emulated server knows kEui as pump-1 and accepts v3-token. No --mqtt is given, so the
    // command has to read the device's REST event stream.
    emu::NetServerEmulator server("v3-token", {{kEui, "pump-1", {}}}, emu::TokenKind::AdminUser, emu::ApiVersion::V3);
    ASSERT_TRUE(server.Start());
    // Written after Start, using the server's own BaseUrl, so the command talks to this emulator.
    WriteSettings("token=v3-token\napi=v3\nbaseUrl=" + server.BaseUrl() + "\n");
    // The event is queued before the command starts, so the 0.5 s bound decides only the Nothing
    // case.
    if (!GetParam().event.empty()) server.PushEvent(kEui, GetParam().event);
    const CliRun run = RunLoraModem({"ns", "wait-join", "--dev-eui", kEui, "--for", "0.5"});
    EXPECT_EQ(run.status, GetParam().status);
    // Plain equality here, not a regex, because the printed time is fixed by publishedAt.
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, GetParam().err);
}

// jsonpb of v3's JoinEvent: bytes in base64, every field.
const std::string kV3PbJoin =
    R"({"applicationID":"7","applicationName":"modems","deviceName":"pump-1","devEUI":"cLPVftAAAAE=",)"
    R"("devAddr":"AasjzQ==","rxInfo":[{"gatewayID":"ABbAAf8QojU=","time":null,"rssi":-61,"loRaSNR":9.5}],)"
    R"("txInfo":{"frequency":868100000},"dr":5,"tags":{}})";

INSTANTIATE_TEST_SUITE_P(
    Cli, WaitJoinStreamTest,
    testing::Values(
        StreamCase{"Join", StreamLine("join", kV3PbJoin), 0,
                   "joined 2026-12-18T02:40:13.5Z rssi=-61 snr=9.5 dev_addr=01AB23CD\n", ""},
        StreamCase{"DevNonceUsedBefore",
                   StreamLine("error", R"({"applicationID":"7","devEUI":"cLPVftAAAAE=","type":"OTAA",)"
                                       R"("error":"validate dev-nonce error","fCnt":0})"),
                   1, "", "lora-modem: validate dev-nonce error\n"},
        StreamCase{"Nothing", "", 1, "", "lora-modem: did not join within 0.5 s\n"}),
    [](const testing::TestParamInfo<StreamCase> &info) { return std::string(info.param.name); });

class WaitJoinRefusalTest : public SettingsFolder {};

// With api=v4 and neither --mqtt nor an mqtt= setting, the command exits 2 with no output. Its
// message names both ways to give a broker.
TEST_F(WaitJoinRefusalTest, AV4ServerWithoutABrokerIsRefused)
{
    WriteSettings("token=unused\napi=v4\nbaseUrl=http://127.0.0.1:9/api\n");
    const CliRun run = RunLoraModem({"ns", "wait-join", "--dev-eui", kEui});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lora-modem: ChirpStack v4 has no event stream over REST: its uplinks come from its MQTT "
                       "integration. Give --mqtt mqtt://HOST:1883 or set mqtt=mqtt://HOST:1883 under [netserver] in "
                       "the settings file\n");
}

} // namespace
