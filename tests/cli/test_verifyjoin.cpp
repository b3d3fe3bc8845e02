// provision --verify-join and --retest end to end: emulated modems on ptys restarted by the
// station, their radio heard through a gateway's UDP forwarding by the network-server emulator,
// which publishes each server version's events to a real Mosquitto broker (or v3's event stream).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/air/gatewaylink.h"
#include "emulator/modememulator.h"
#include "emulator/netserver/airreception.h"
#include "emulator/netserver/netserveremulator.h"
#include "netserver/deviceregistry.h"
#include "tests/cli/clirun.h"
#include "tests/cli/unitidentities.h"
#include "tests/fixtures/mosquittobroker.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/tempfolder.h"

namespace {

using emu::ApiVersion;
using emu::JoinKey;

// Set as LORA_MODEM_TOKEN for the CLI; the emulated v4 server expects it with a "Bearer " prefix,
// and v3 expects it bare.
constexpr const char *kToken = "station-token";
// Device profile written into every site file.
constexpr const char *kProfile = "6b7e8f60-2b4c-4d3e-9f10-1a2b3c4d5e6f";
// v4's application ID; v3 uses the number 7 both in the server and in the site file.
const std::string kApplication4 = "3f0d8b6e-52a1-4c7e-9b1d-6a2e4f8c0d17";
// What a unit's done line says of its join: the server's time (v4) or the arrival's (v3), the
// gateway's RSSI and SNR, and the DevAddr given.
const std::string kTime = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|\+00:00))";
// The emulated reception reports fixed figures, so rssi and snr are matched literally, and the dot
// in 7.5 is escaped for the regex.
const std::string kJoined = "joined " + kTime + " rssi=-61 snr=7\\.5 dev_addr=[0-9A-F]{8}";
// Ending of every FAILED line: the identity is not used up and stays with the modem.
const std::string kKept = "; not finished: the identity stays with this modem";

// One CSV row per unit after the header: unit 3 gives dev_addr 26010003 and name pump-3, and its
// EUI and keys come from DevEui, AppKey and NwkKey.
std::string Units(int count)
{
    std::string text = "dev_eui,app_key,nwk_key,dev_addr,name\n";
    for (int unit = 1; unit <= count; ++unit)
        text += DevEui(unit) + "," + AppKey(unit) + "," + NwkKey(unit) + ",2601000" + std::to_string(unit) + ",pump-" +
                std::to_string(unit) + "\n";
    return text;
}

// One emulated modem: a pty for the CLI, a UDP link to the reception, and an emulator on the pty's
// master side.
struct Modem {
    explicit Modem(uint16_t airPort, JoinKey key, bool air)
    {
        std::string why;
        // The link points at the reception's UDP port on localhost; a failed open is reported, but
        // construction goes on.
        EXPECT_TRUE(gateway.Open({"127.0.0.1", airPort}, why)) << why;
        // Without air, the emulator transmits nothing the gateway forwards, so no join is ever
        // heard; key is the key the emulator uses for its join.
        if (air) emulator.SetAir([this](const bytes &frame) { gateway.Forward(frame); }, key);
        emulator.Start();
    }
    PtyPair pty;
    air::GatewayLink gateway;
    // Declared after pty, since members are built in declaration order and pty.master must exist
    // by then.
    emu::ModemEmulator emulator{pty.master};
};

// One station run: its arguments after the common ones, its exit status, each unit's line
// (a regular expression, any order, one per modem) and lines its stderr holds.
struct StationRun {
    // Appended after Args' common arguments.
    std::vector<std::string> extra;
    int status;
    // Matched after ".*: " against each stdout line.
    std::string unitLine;
    // Each text must appear in stderr.
    std::vector<std::string> errHas;
    bool forgetDevNonces = false; // the modem starts counting its DevNonces again, as a re-flashed one does
    std::optional<std::string> siteServer = {}; // the case's [netserver] lines from this run on
    bool deleteUnitOne = false;                 // its device deleted on the server before this run
};

struct JoinCase {
    const char *name;
    // The defaults match the common case; the instantiations give every field in order anyway.
    ApiVersion version = ApiVersion::V4;
    std::string activation = "OTAA";
    // Appended last under [netserver] in SetUp's site file.
    std::string siteServer;   // more [netserver] lines
    JoinKey modemKey = JoinKey::Nwk;
    bool air = true;          // the gateway hears the modems
    bool broker = true;       // false: v3's REST event stream
    // Number of emulated modems, each given to the station with its own --port.
    size_t modems = 1;
    // Run in order against the same server, modems and report, so each run sees what the earlier
    // ones left.
    std::vector<StationRun> runs;
};

std::ostream &operator<<(std::ostream &out, const JoinCase &c) { return out << c.name; }

// Builds the whole rig per case: a broker, a publisher, the network-server emulator, the UDP
// reception and the modems, plus a site file and five identities.
class VerifyJoinTest : public testing::TestWithParam<JoinCase> {
protected:
    void SetUp() override
    {
        const JoinCase &given = GetParam();
        // A machine without mosquitto skips every case, including those that use only v3's event
        // stream.
        if (!broker.Start()) GTEST_SKIP() << "mosquitto is not installed (scripts/setup-deps installs it)";
        std::string why;
        // The publisher is handed to the reception only when the case uses the broker.
        ASSERT_TRUE(publisher.Connect(broker.Url(), why)) << why;
        ASSERT_TRUE(server.Start());
        // Matches application_id in the site file that WriteSite writes.
        server.AddApplication(v4() ? kApplication4 : "7");
        // Port 0 lets the system choose; the modems below read it back through Port().
        ASSERT_TRUE(reception.Start({"127.0.0.1", 0}, why)) << why;
        // Built after the reception starts, so that each gateway link knows its port.
        for (size_t i = 0; i < given.modems; ++i)
            modems.push_back(std::make_unique<Modem>(reception.Port(), given.modemKey, given.air));
        ::setenv("LORA_MODEM_TOKEN", kToken, 1);
        ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
        // Five identities even for four modems, so one finished unit leaves "4 left".
        folder.Write("units.csv", Units(5));
        WriteSite(given.siteServer);
    }

    // Rewrites the whole site file; serverLines go last under [netserver], after the mqtt line
    // that is written only when the case uses the broker.
    void WriteSite(const std::string &serverLines)
    {
        const JoinCase &given = GetParam();
        folder.Write("site.toml", "[lorawan]\nactivation = \"" + given.activation + "\"\nclass = \"A\"\n\n[netserver]\n" +
                                      (v4() ? "api = \"v4\"\napplication_id = \"" + kApplication4 + "\"\n"
                                            : "api = \"v3\"\napplication_id = 7\n") +
                                      "device_profile_id = \"" + kProfile + "\"\n" +
                                      (given.broker ? "mqtt = \"" + broker.Url() + "\"\n" : "") + serverLines);
    }
    // Only XDG_CONFIG_HOME is unset; LORA_MODEM_TOKEN stays set for the next case.
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    bool v4() const { return GetParam().version == ApiVersion::V4; }

    // --once and --register are common to every run; --answer-wait takes the patient wait, then
    // one --port per modem, then the run's extra arguments.
    std::vector<std::string> Args(const StationRun &run)
    {
        std::vector<std::string> args = {"provision", "--config", folder.Path("site.toml"), "--ids",
                                         folder.Path("units.csv"), "--report", folder.Path("report.csv"), "--once",
                                         "--register", "--url", server.BaseUrl(), "--answer-wait",
                                         std::to_string(kPatientAnswerWaitMs)};
        for (const auto &modem : modems) args.insert(args.end(), {"--port", modem->pty.slavePath});
        args.insert(args.end(), run.extra.begin(), run.extra.end());
        return args;
    }

    TempFolder folder;
    MosquittoBroker broker;
    emu::UplinkPublisher publisher;
    // The token the server expects, prefixed as the server version requires.
    emu::NetServerEmulator server{GetParam().version == ApiVersion::V4 ? "Bearer " + std::string(kToken) : kToken,
                                  {}, emu::TokenKind::AdminUser, GetParam().version};
    // A null publisher leaves v3's REST event stream as the only way events reach the CLI.
    emu::AirReception reception{server, GetParam().broker ? &publisher : nullptr};
    std::vector<std::unique_ptr<Modem>> modems;
};

TEST_P(VerifyJoinTest, EachUnitJoinsOrFailsWithTheServersWords)
{
    // Server devices, the report and DevNonce state carry over between runs, which the resume and
    // retest cases rely on.
    for (const StationRun &run : GetParam().runs) {
        // Counting DevNonces again from 1 makes a retest send nonces the server has already seen.
        if (run.forgetDevNonces)
            for (const auto &modem : modems) modem->emulator.SetNextDevNonce(1);
        // The new lines hold for this run and every later one, since the file stays rewritten.
        if (run.siteServer) WriteSite(*run.siteServer);
        if (run.deleteUnitOne) {
            // Same token prefix rule as the server; the DevEUI is given in lower case.
            const NetServerAccess access{server.BaseUrl(), v4() ? "Bearer " + std::string(kToken) : kToken, {}, {},
                                         GetParam().version == ApiVersion::V4 ? NetApi::V4 : NetApi::V3};
            ASSERT_TRUE(DeleteDevice(access, "70b3d57ed0000001").ok);
        }
        const CliRun done = RunLoraModem(Args(run));
        EXPECT_EQ(done.status, run.status) << done.err;
        std::vector<std::string> lines;
        std::istringstream out(done.out);
        for (std::string line; std::getline(out, line);) lines.push_back(line);
        // Exactly one stdout line per modem; stderr carries the summaries.
        ASSERT_EQ(lines.size(), modems.size()) << done.out;
        // regex_match must cover the whole line; ".*: " lets any prefix stand before the unit's
        // text.
        for (const std::string &line : lines) EXPECT_TRUE(std::regex_match(line, std::regex(".*: " + run.unitLine))) << line;
        for (const std::string &text : run.errHas) EXPECT_NE(done.err.find(text), std::string::npos) << done.err;
    }
    // Across all runs, the station must have restarted each modem at least once.
    for (const auto &modem : modems) EXPECT_GE(modem->emulator.RestartCount(), 1);
}

// First row of Units, in the upper case the done lines use.
const std::string kUnit1 = "70B3D57ED0000001";

// V4RootKeyCorrected's second run adds root_key = "app_key" and its third deletes unit one on the
// server first; the retest cases set forgetDevNonces, and v4 joins again while v3 refuses the used
// DevNonce; V4AirOff and V3WrongRootKey wait 1 s and time out.
INSTANTIATE_TEST_SUITE_P(
    Provision, VerifyJoinTest,
    testing::Values(
        JoinCase{"V4OtaaJoins", ApiVersion::V4, "OTAA", "", JoinKey::Nwk, true, true, 1,
                 {{{"--verify-join", "20"}, 0, "done " + kUnit1 + "; " + kJoined, {"1 done, 0 failed, 1 joined"}}}},
        JoinCase{"V3OtaaJoinsOverMqtt", ApiVersion::V3, "OTAA", "", JoinKey::Nwk, true, true, 1,
                 {{{"--verify-join", "20"}, 0, "done " + kUnit1 + "; " + kJoined, {"1 done, 0 failed, 1 joined"}}}},
        JoinCase{"V3OtaaJoinsOverTheEventStream", ApiVersion::V3, "OTAA", "", JoinKey::Nwk, true, false, 1,
                 {{{"--verify-join", "20"}, 0, "done " + kUnit1 + "; " + kJoined, {"1 done, 0 failed, 1 joined"}}}},
        JoinCase{"V4AbpFirstUplink", ApiVersion::V4, "ABP", "", JoinKey::Nwk, true, true, 1,
                 {{{"--verify-join", "20"}, 0, "done " + kUnit1 + "; joined " + kTime + " rssi=-61 snr=7\\.5",
                   {"1 done, 0 failed, 1 joined"}}}},
        // The modem's firmware takes its app_key item as the root key, the site says nwk_key: the
        // server's MIC error; a rerun on that modem tries the join again with the same identity.
        JoinCase{"V4WrongRootKey", ApiVersion::V4, "OTAA", "", JoinKey::App, true, true, 1,
                 {{{"--verify-join", "20"}, 1,
                   "FAILED " + kUnit1 + ": MIC of join-request is invalid, make sure keys are correct" + kKept,
                   {"0 done, 1 failed, 0 joined", "identities: 0 done, 1 used up, 4 left"}},
                  {{"--verify-join", "20"}, 1,
                   "FAILED " + kUnit1 + ": MIC of join-request is invalid, make sure keys are correct" + kKept,
                   {"resuming " + kUnit1, "identities: 0 done, 1 used up, 4 left"}}}},
        // The right root_key given afterwards: the device on the server holds the keys of the wrong
        // one, and the unit keeps its identity until the device is deleted there; then it joins.
        JoinCase{"V4RootKeyCorrected", ApiVersion::V4, "OTAA", "", JoinKey::App, true, true, 1,
                 {{{"--verify-join", "20"}, 1,
                   "FAILED " + kUnit1 + ": MIC of join-request is invalid, make sure keys are correct" + kKept, {}},
                  {{"--verify-join", "20"}, 1,
                   "FAILED " + kUnit1 + ": the server holds other keys of 70b3d57ed0000001; 70b3d57ed0000001 stays "
                   "on the server" + kKept,
                   {"identities: 0 done, 1 used up, 4 left"}, false, "root_key = \"app_key\"\n"},
                  {{"--verify-join", "20"}, 0, "done " + kUnit1 + "; " + kJoined,
                   {"resuming " + kUnit1, "identities: 1 done, 0 used up, 4 left"}, false, std::nullopt, true}}},
        // v3 says nothing of a wrong MIC.
        JoinCase{"V3WrongRootKey", ApiVersion::V3, "OTAA", "", JoinKey::App, true, true, 1,
                 {{{"--verify-join", "1"}, 1, "FAILED " + kUnit1 + ": did not join within 1 s" + kKept,
                   {"identities: 0 done, 1 used up, 4 left"}}}},
        JoinCase{"V4RightRootKeyApp", ApiVersion::V4, "OTAA", "root_key = \"app_key\"\n", JoinKey::App, true, true, 1,
                 {{{"--verify-join", "20"}, 0, "done " + kUnit1 + "; " + kJoined, {"1 done, 0 failed, 1 joined"}}}},
        // A re-tested modem sends DevNonces the server has seen: v4 flushes them first.
        JoinCase{"V4RetestFlushesTheDevNonces", ApiVersion::V4, "OTAA", "", JoinKey::Nwk, true, true, 1,
                 {{{"--verify-join", "20"}, 0, "done " + kUnit1 + "; " + kJoined, {"1 done, 0 failed, 1 joined"}},
                  {{"--verify-join", "20", "--retest"}, 0, "done " + kUnit1 + "; " + kJoined,
                   {"1 done, 0 failed, 1 joined", "identities: 1 done, 0 used up, 4 left"}, true}}},
        JoinCase{"V3RetestMeetsItsUsedDevNonce", ApiVersion::V3, "OTAA", "", JoinKey::Nwk, true, true, 1,
                 {{{"--verify-join", "20"}, 0, "done " + kUnit1 + "; " + kJoined, {"1 done, 0 failed, 1 joined"}},
                  {{"--verify-join", "20", "--retest"}, 1, "FAILED " + kUnit1 + ": validate dev-nonce error" + kKept,
                   {"0 done, 1 failed, 0 joined"}, true}}},
        JoinCase{"V4AirOff", ApiVersion::V4, "OTAA", "", JoinKey::Nwk, false, true, 1,
                 {{{"--verify-join", "1"}, 1, "FAILED " + kUnit1 + ": did not join within 1 s" + kKept,
                   {"0 done, 1 failed, 0 joined", "identities: 0 done, 1 used up, 4 left"}}}},
        JoinCase{"V4FourUnitsAtOnce", ApiVersion::V4, "OTAA", "", JoinKey::Nwk, true, true, 4,
                 {{{"--verify-join", "30"}, 0, "done 70B3D57ED000000[1-4]; " + kJoined,
                   {"4 done, 0 failed, 4 joined"}}}}),
    [](const testing::TestParamInfo<JoinCase> &info) { return std::string(info.param.name); });

// A unit whose join was seen carries the join's time on its label, as its done line gives it.
class JoinLabelTest : public VerifyJoinTest {};

// Appends [label] to the case's own server lines and rewrites the site file that SetUp already
// wrote.
TEST_P(JoinLabelTest, TheLabelCarriesTheTimeOfTheJoin)
{
    WriteSite(GetParam().siteServer + "\n[label]\nprofile_id = \"00A1B2C3\"\n");
    ::mkdir(folder.Path("labels").c_str(), 0755);
    // unitLine is left empty, because only extra is used to build the arguments.
    StationRun run{{"--verify-join", "20", "--labels", folder.Path("labels")}, 0, "", {}};
    const CliRun done = RunLoraModem(Args(run));
    ASSERT_EQ(done.status, 0) << done.err;
    std::smatch joined;
    // Group 1 captures the join time exactly as the done line printed it.
    ASSERT_TRUE(std::regex_search(done.out, joined, std::regex("done " + kUnit1 + "; joined (" + kTime + ")")))
        << done.out;
    const std::string line = "joined " + joined[1].str();
    // The SVG must hold the line as text between > and <.
    EXPECT_NE(folder.Read("labels/" + kUnit1 + ".svg").find(">" + line + "<"), std::string::npos);
    // The ZPL must hold it as a ^FD ... ^FS field.
    EXPECT_NE(folder.Read("labels/" + kUnit1 + ".zpl").find("^FD" + line + "^FS"), std::string::npos);
}

// One v4 case and one v3 case over the event stream; neither needs runs.
INSTANTIATE_TEST_SUITE_P(Provision, JoinLabelTest,
                         testing::Values(JoinCase{"V4", ApiVersion::V4, "OTAA", "", JoinKey::Nwk, true, true, 1, {}},
                                         JoinCase{"V3OverTheEventStream", ApiVersion::V3, "OTAA", "", JoinKey::Nwk,
                                                  true, false, 1, {}}),
                         [](const testing::TestParamInfo<JoinCase> &info) { return std::string(info.param.name); });

// Inputs refused before any modem is touched: exit 2, nothing sent.
struct RefusalCase {
    const char *name;
    std::string site; // [netserver] and [station] lines after the v4 server's
    std::vector<std::string> extra;
    // Every "%F" is replaced with the site file's path before the comparison.
    std::string err; // %F: the site file
};

std::ostream &operator<<(std::ostream &out, const RefusalCase &c) { return out << c.name; }

class JoinRefusalTest : public testing::TestWithParam<RefusalCase> {};

// Builds its own v4 server with no broker and no reception, because the refusals come before any
// join is watched.
TEST_P(JoinRefusalTest, ExitsTwoAndSendsNothing)
{
    emu::NetServerEmulator server("Bearer " + std::string(kToken), {}, emu::TokenKind::AdminUser, ApiVersion::V4);
    ASSERT_TRUE(server.Start());
    server.AddApplication(kApplication4);
    TempFolder folder;
    ::setenv("LORA_MODEM_TOKEN", kToken, 1);
    ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
    folder.Write("units.csv", Units(1));
    const std::string site = folder.Write("site.toml", "[lorawan]\nactivation = \"OTAA\"\n\n[netserver]\napi = \"v4\"\n"
                                                      "application_id = \"" + kApplication4 + "\"\ndevice_profile_id = \"" +
                                                      kProfile + "\"\n" + GetParam().site);
    // UDP port 9 with air off: the gateway link opens, but nothing is ever forwarded.
    Modem modem(9, JoinKey::Nwk, false);
    std::vector<std::string> args = {"provision", "--config", site, "--ids", folder.Path("units.csv"), "--once",
                                     "--url", server.BaseUrl(), "--port", modem.pty.slavePath};
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    const CliRun run = RunLoraModem(args);
    ::unsetenv("XDG_CONFIG_HOME");
    // Status 2 marks refused input, as in the usage tests.
    EXPECT_EQ(run.status, 2);
    std::string err = GetParam().err;
    for (auto at = err.find("%F"); at != std::string::npos; at = err.find("%F")) err.replace(at, 2, site);
    EXPECT_EQ(run.err, err);
    // The modem must have received no frame, so each refusal comes before the port is used.
    EXPECT_TRUE(modem.emulator.ReceivedFrames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Provision, JoinRefusalTest,
    testing::Values(
        RefusalCase{"RetestWithoutAJoinToVerify", "", {"--register", "--retest"},
                    "lora-modem: --retest runs a unit done already again for its join: it needs --verify-join "
                    "SECONDS (or verify_join under [station] in %F)\n"},
        RefusalCase{"VerifyJoinWithoutRegister", "", {"--verify-join", "5"},
                    "lora-modem: --verify-join needs --register: the join is watched on the unit's device on the "
                    "network server\n"},
        RefusalCase{"V4WithoutABroker", "[station]\nverify_join = 5\n", {"--register"},
                    "lora-modem: --verify-join: ChirpStack v4 sends a device's events only through its MQTT "
                    "integration: set mqtt = \"mqtt://HOST:1883\" under [netserver] in %F or netserver/mqtt in the "
                    "settings file\n"},
        RefusalCase{"RootKeyMisspelt", "root_key = \"appkey\"\n", {"--register"},
                    "lora-modem: %F:8: netserver.root_key must be \"nwk_key\" or \"app_key\"\n"},
        RefusalCase{"AppKeyRootOn11", "root_key = \"app_key\"\nlorawan_version = \"1.1\"\n", {"--register"},
                    "lora-modem: %F: netserver.root_key = \"app_key\" is for LoRaWAN 1.0; with lorawan_version = "
                    "\"1.1\" the modem's nwk_key is the server's nwkKey and its app_key the appKey\n"},
        RefusalCase{"LorawanVersionUnknown", "lorawan_version = \"1.0.3\"\n", {"--register"},
                    "lora-modem: %F:8: netserver.lorawan_version must be \"1.0\" or \"1.1\"\n"},
        RefusalCase{"BrokerNoMqttUrl", "mqtt = \"http://127.0.0.1:1883\"\n", {"--register"},
                    "lora-modem: %F:8: netserver.mqtt must be an MQTT URL such as \"mqtt://192.168.1.10:1883\": "
                    "an MQTT URL starts with mqtt:// or mqtts://\n"},
        RefusalCase{"NoJoinBound", "[station]\nverify_join = 0\n", {"--register"},
                    "lora-modem: %F:9: station.verify_join must be a number of seconds above 0, at most 3600\n"},
        RefusalCase{"RetestNoFlag", "[station]\nretest = \"yes\"\n", {"--register"},
                    "lora-modem: %F:9: station.retest must be true or false\n"},
        RefusalCase{"UnknownStationKey", "[station]\nverify = 5\n", {"--register"},
                    "lora-modem: %F:9: unknown key station.verify\n"}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

} // namespace
