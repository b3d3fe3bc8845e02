// provision: several emulated modems on ptys, the network-server emulator and the report.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "emulator/modememulator.h"
#include "emulator/netserver/netserveremulator.h"
#include "netserver/deviceregistry.h"
#include "tests/cli/clirun.h"
#include "tests/fixtures/hexrecords.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/serialserver.h"
#include "tests/fixtures/tempfolder.h"

namespace {

constexpr const char *kToken = "station-token";
constexpr const char *kAbout = "LM-485 v1.4";
constexpr const char *kProfile = "6b7e8f60-2b4c-4d3e-9f10-1a2b3c4d5e6f";

const std::string kSite = "[lorawan]\nactivation = \"OTAA\"\nclass = \"C\"\n\n[netserver]\napplication_id = 7\n"
                          "device_profile_id = \"" + std::string(kProfile) + "\"\n";

std::string DevEui(int unit)
{
    return "70B3D57ED000000" + std::to_string(unit);
}
std::string AppKey(int unit)
{
    return std::string(31, 'A') + std::to_string(unit);
}
std::string NwkKey(int unit)
{
    return std::string(31, 'B') + std::to_string(unit);
}

std::string Units(int count)
{
    std::string text = "dev_eui,app_key,nwk_key,name\n";
    for (int unit = 1; unit <= count; ++unit)
        text += DevEui(unit) + "," + AppKey(unit) + "," + NwkKey(unit) + ",pump-" + std::to_string(unit) + "\n";
    return text;
}

bytes Hex(const std::string &text)
{
    bytes data;
    for (size_t i = 0; i + 1 < text.size(); i += 2) data.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return data;
}

std::string Lower(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string Upper(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// A report line without its time: port, about, firmware, dev_eui, result, reason.
using Row = std::vector<std::string>;

struct Modem {
    Modem()
    {
        emulator.SetAboutText(kAbout);
        emulator.Start();
    }
    PtyPair pty;
    emu::ModemEmulator emulator{pty.master};
};

class ProvisionTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        ::setenv("LORA_MODEM_TOKEN", kToken, 1);
        ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
        folder.Write("site.toml", kSite);
        folder.Write("units.csv", Units(5));
    }

    void AddModems(size_t count)
    {
        while (modems.size() < count) modems.push_back(std::make_unique<Modem>());
    }

    std::vector<std::string> Args(size_t first, size_t count, const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> args = {"provision", "--config", folder.Path("site.toml"), "--ids",
                                         folder.Path("units.csv"), "--report", folder.Path("report.csv"), "--once"};
        for (size_t i = first; i < first + count; ++i) args.insert(args.end(), {"--port", modems[i]->pty.slavePath});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    std::vector<std::string> RegisterArgs() { return {"--register", "--url", server.BaseUrl()}; }

    // The report's lines after the header, each checked for its time and given without it.
    std::vector<Row> Report()
    {
        std::istringstream text(folder.Read("report.csv"));
        std::string line;
        std::getline(text, line);
        EXPECT_EQ(line, "time,port,about,firmware,dev_eui,result,reason");
        std::vector<Row> rows;
        while (std::getline(text, line)) {
            EXPECT_TRUE(std::regex_match(line.substr(0, 21), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,)"))) << line;
            Row row;
            std::istringstream fields(line.substr(21));
            for (std::string field; std::getline(fields, field, ',');) row.push_back(field);
            if (line.ends_with(",")) row.emplace_back();
            rows.push_back(row);
        }
        return rows;
    }

    // The two lines of each port's one unit: taken, then its outcome.
    std::map<std::string, std::vector<Row>> ReportByPort()
    {
        std::map<std::string, std::vector<Row>> byPort;
        for (const Row &row : Report()) byPort[row.at(0)].push_back(row);
        return byPort;
    }

    Row Taken(size_t modem, const std::string &devEui, const std::string &firmware = "")
    {
        return {modems[modem]->pty.slavePath, kAbout, firmware, devEui, "failed", "not finished"};
    }
    Row Outcome(size_t modem, const std::string &devEui, const std::string &reason, const std::string &firmware = "")
    {
        return {modems[modem]->pty.slavePath, kAbout, firmware, devEui, reason.empty() ? "done" : "failed", reason};
    }

    // The modem holds the identity of unit, the site's class C, and nothing else of another unit.
    void ExpectIdentity(size_t modem, int unit)
    {
        const emu::ModemEmulator &emulator = modems[modem]->emulator;
        EXPECT_EQ(emulator.Item(197), Hex(DevEui(unit)));
        EXPECT_EQ(emulator.Item(200), Hex(AppKey(unit)));
        EXPECT_EQ(emulator.Item(201), Hex(NwkKey(unit)));
        EXPECT_EQ(emulator.Item(195), bytes{2});
    }

    // The unit whose DevEUI the modem holds, 0 for none.
    int UnitOf(size_t modem)
    {
        for (int unit = 1; unit <= 9; ++unit)
            if (modems[modem]->emulator.Item(197) == Hex(DevEui(unit))) return unit;
        return 0;
    }

    void ExpectRegistered(int unit)
    {
        const NetServerAccess access{server.BaseUrl(), kToken, {}};
        const std::string devEui = Lower(DevEui(unit));
        NetDevice device;
        ASSERT_TRUE(ReadDevice(access, devEui, device).ok);
        EXPECT_EQ(device, (NetDevice{devEui, "pump-" + std::to_string(unit), "7", kProfile, kAbout}));
        NetDeviceKeys keys;
        ASSERT_TRUE(ReadDeviceKeys(access, devEui, keys).ok);
        EXPECT_EQ(keys, (NetDeviceKeys{Lower(NwkKey(unit)), Lower(AppKey(unit))}));
    }

    TempFolder folder;
    emu::NetServerEmulator server{kToken, {}};
    std::vector<std::unique_ptr<Modem>> modems;
};

TEST_F(ProvisionTest, ThreePortsGiveThreeIdentitiesThreeConfiguredModemsAndThreeDevices)
{
    AddModems(3);
    std::vector<std::string> args = Args(0, 3, RegisterArgs());
    const CliRun run = RunLoraModem(args);
    EXPECT_EQ(run.status, 0) << run.err;

    std::set<int> units;
    std::set<std::string> out;
    for (size_t modem = 0; modem < 3; ++modem) {
        const int unit = UnitOf(modem);
        units.insert(unit);
        ExpectIdentity(modem, unit);
        ExpectRegistered(unit);
        out.insert(modems[modem]->pty.slavePath + ": done " + DevEui(unit));
        EXPECT_EQ(ReportByPort()[modems[modem]->pty.slavePath],
                  (std::vector<Row>{Taken(modem, DevEui(unit)), Outcome(modem, DevEui(unit), "")}));
    }
    EXPECT_EQ(units, (std::set<int>{1, 2, 3}));
    std::set<std::string> printed;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) printed.insert(line);
    EXPECT_EQ(printed, out);
    EXPECT_TRUE(run.err.ends_with("lora-modem: 3 done, 0 failed\n")) << run.err;
}

TEST_F(ProvisionTest, OneLocalAndOneRemoteModemGiveTwoDoneUnits)
{
    if (!SerialServer::Available()) GTEST_SKIP() << "ser2net is not installed (scripts/setup-deps)";
    AddModems(2);
    SerialServer serialServer(modems[1]->pty.slavePath);
    const std::string remote = serialServer.ComPortUrl();
    std::vector<std::string> args = {"provision", "--config", folder.Path("site.toml"), "--ids", folder.Path("units.csv"),
                                     "--report", folder.Path("report.csv"), "--once",
                                     "--port", modems[0]->pty.slavePath, "--port", remote};
    const CliRun run = RunLoraModem(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<int> units;
    for (size_t modem = 0; modem < 2; ++modem) {
        const int unit = UnitOf(modem);
        units.insert(unit);
        ExpectIdentity(modem, unit);
        const std::string port = modem == 0 ? modems[0]->pty.slavePath : remote;
        EXPECT_EQ(ReportByPort()[port], (std::vector<Row>{{port, kAbout, "", DevEui(unit), "failed", "not finished"},
                                                          {port, kAbout, "", DevEui(unit), "done", ""}}));
    }
    EXPECT_EQ(units, (std::set<int>{1, 2}));
    EXPECT_TRUE(run.err.ends_with("lora-modem: 2 done, 0 failed\n")) << run.err;
}

// One unit meets a fault while the unit on the other port goes on. %E stands for the faulty
// unit's DevEUI, %e for it in lower case, %P for its port, %U for the server's base URL.
struct FaultCase {
    const char *name;
    std::function<void(ProvisionTest &, std::vector<std::string> &args)> arrange;
    enum { FirstPort, FirstUnit, Every } faulty;
    std::string reason;
    std::string reportReason = {}; // as the report quotes it, when it must
};

std::ostream &operator<<(std::ostream &out, const FaultCase &c) { return out << c.name; }

class ProvisionFaultTest : public ProvisionTest, public ::testing::WithParamInterface<FaultCase> {
public:
    emu::ModemEmulator &First() { return modems[0]->emulator; }
    // act runs as the first modem receives the write of item.
    void AtWrite(uint8_t item, std::function<void()> act)
    {
        First().SetTrace([item, act](char direction, const bytes &frame) {
            if (direction == '<' && frame.size() > 5 && frame[3] == 0x05 && frame[5] == item) act();
        });
    }
};

std::string Replaced(std::string text, const std::string &devEui, const std::string &port, const std::string &url)
{
    for (auto at = text.find("%U"); at != std::string::npos; at = text.find("%U")) text.replace(at, 2, url);
    for (auto at = text.find("%P"); at != std::string::npos; at = text.find("%P")) text.replace(at, 2, port);
    for (auto at = text.find("%E"); at != std::string::npos; at = text.find("%E")) text.replace(at, 2, devEui);
    for (auto at = text.find("%e"); at != std::string::npos; at = text.find("%e")) text.replace(at, 2, Lower(devEui));
    return text;
}

TEST_P(ProvisionFaultTest, EndsThatUnitWithItsReasonAndTheOtherGoesOn)
{
    AddModems(2);
    std::vector<std::string> args = Args(0, 2, RegisterArgs());
    GetParam().arrange(*this, args);
    const CliRun run = RunLoraModem(args);
    EXPECT_EQ(run.status, 1) << run.err;

    std::map<std::string, std::vector<Row>> byPort = ReportByPort();
    std::set<std::string> devEuis;
    for (size_t modem = 0; modem < 2; ++modem) {
        const std::vector<Row> &rows = byPort[modems[modem]->pty.slavePath];
        ASSERT_EQ(rows.size(), 2u) << modems[modem]->pty.slavePath;
        const std::string devEui = rows[0].at(3);
        devEuis.insert(devEui);
        const bool faulty = GetParam().faulty == FaultCase::Every ||
                            (GetParam().faulty == FaultCase::FirstPort && modem == 0) ||
                            (GetParam().faulty == FaultCase::FirstUnit && devEui == DevEui(1));
        const std::string port = modems[modem]->pty.slavePath;
        const std::string reason = faulty ? Replaced(GetParam().reason, devEui, port, server.BaseUrl()) : "";
        const std::string quoted = faulty && !GetParam().reportReason.empty()
                                       ? Replaced(GetParam().reportReason, devEui, port, server.BaseUrl())
                                       : reason;
        EXPECT_EQ(rows, (std::vector<Row>{Taken(modem, devEui), Outcome(modem, devEui, quoted)}));
        EXPECT_NE(run.out.find(modems[modem]->pty.slavePath + ": " +
                               (faulty ? "FAILED " + devEui + ": " + reason : "done " + devEui) + "\n"),
                  std::string::npos)
            << run.out;
        if (!faulty) ExpectRegistered(UnitOf(modem));
    }
    EXPECT_EQ(devEuis, (std::set<std::string>{DevEui(1), DevEui(2)}));
}

INSTANTIATE_TEST_SUITE_P(
    Provision, ProvisionFaultTest,
    ::testing::Values(
        FaultCase{"ModemPulledOut",
                  [](ProvisionTest &test, std::vector<std::string> &) {
                      auto &fault = static_cast<ProvisionFaultTest &>(test);
                      fault.AtWrite(197, [&fault] { fault.modems[0]->pty.Hangup(); });
                  },
                  FaultCase::FirstPort, "lorawan.dev_eui: Port \"%P\" lost (device disconnected)",
                  "\"lorawan.dev_eui: Port \"\"%P\"\" lost (device disconnected)\""},
        FaultCase{"WrongReadBack",
                  [](ProvisionTest &test, std::vector<std::string> &) {
                      auto &fault = static_cast<ProvisionFaultTest &>(test);
                      fault.AtWrite(200, [&fault] { fault.First().SetItem(197, bytes(8, 0xEE)); });
                  },
                  FaultCase::FirstPort, "did not take: lorawan.dev_eui: EEEEEEEEEEEEEEEE -> %E"},
        FaultCase{"ServerDown",
                  [](ProvisionTest &test, std::vector<std::string> &args) {
                      args.back() = "http://127.0.0.1:" + std::to_string(test.server.Port()) + "/api";
                      test.server.Stop();
                  },
                  FaultCase::Every, "Creating device %e failed: %U/devices: Connection refused"},
        FaultCase{"WrongToken",
                  [](ProvisionTest &, std::vector<std::string> &) { ::setenv("LORA_MODEM_TOKEN", "stale", 1); },
                  FaultCase::Every,
                  "Creating device %e failed: %U/devices: the server answered 401: authentication failed: invalid token"},
        FaultCase{"AlreadyRegistered",
                  [](ProvisionTest &test, std::vector<std::string> &) {
                      const NetServerAccess access{test.server.BaseUrl(), kToken, {}};
                      ASSERT_TRUE(CreateDevice(access, {Lower(DevEui(1)), "elsewhere", "7", kProfile, ""}).ok);
                  },
                  FaultCase::FirstUnit, "already registered"}));

TEST_F(ProvisionTest, FirmwareGoesFirstAndABootloaderRefusingARowFailsThatUnitOnly)
{
    AddModems(2);
    const HexImage image = MakeHexImage(0x08000000, 2048, 7);
    const std::string firmware = folder.Write("modem.hex", HexFileContent(image.lines));
    // From the boot-mode command on: its answer, the wait's identification, the download's
    // identification, start and the first row go through; the second row is refused.
    emu::ModemEmulator &first = modems[0]->emulator;
    first.SetTrace([&first](char direction, const bytes &frame) {
        if (direction == '<' && frame.size() > 5 && frame[3] == 0x05 && frame[5] == 72)
            first.SetFault({emu::Fault::RawAnswer, 0, 0, 5, 1, bytes{'E', 'r', 'r', '.'}});
    });
    const CliRun run = RunLoraModem(Args(0, 2, {"--firmware", firmware}));
    EXPECT_EQ(run.status, 1) << run.err;

    const std::string reason = "flashing failed at row 2: Check boot mode / Read port error <Err.>!";
    std::map<std::string, std::vector<Row>> byPort = ReportByPort();
    EXPECT_EQ(byPort[modems[0]->pty.slavePath], (std::vector<Row>{Outcome(0, "", reason, firmware)}));
    EXPECT_EQ(byPort[modems[1]->pty.slavePath],
              (std::vector<Row>{Taken(1, DevEui(1), firmware), Outcome(1, DevEui(1), "", firmware)}));
    EXPECT_EQ(modems[1]->emulator.BootImage(), image.memory);
    EXPECT_EQ(modems[1]->emulator.RestartCount(), 1);
    EXPECT_FALSE(modems[1]->emulator.InBootloader());
    ExpectIdentity(1, 1);
    EXPECT_EQ(UnitOf(0), 0);
    EXPECT_NE(run.out.find(modems[0]->pty.slavePath + ": FAILED " + reason + "\n"), std::string::npos) << run.out;
}

// Registration against a server that answers as the real one: its token's kind, the devices it
// holds already, and the profile's UUID as the site file writes it.
struct RegistrationCase {
    const char *name;
    emu::TokenKind kind;
    std::string profile;
    std::vector<emu::EmuDevice> held;
    std::string reason; // empty: registered
};

std::ostream &operator<<(std::ostream &out, const RegistrationCase &c) { return out << c.name; }

class RegistrationTest : public ProvisionTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationTest, RegistersOrSaysWhyNot)
{
    emu::NetServerEmulator real(kToken, GetParam().held, GetParam().kind);
    ASSERT_TRUE(real.Start());
    folder.Write("site.toml", "[lorawan]\nactivation = \"OTAA\"\nclass = \"C\"\n\n[netserver]\napplication_id = 7\n"
                              "device_profile_id = \"" + GetParam().profile + "\"\n");
    AddModems(1);
    const CliRun run = RunLoraModem(Args(0, 1, {"--register", "--url", real.BaseUrl()}));
    const std::string &reason = GetParam().reason;
    EXPECT_EQ(run.status, reason.empty() ? 0 : 1) << run.err;
    const std::vector<Row> rows = Report();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], Outcome(0, DevEui(1), reason));
    const NetServerAccess access{real.BaseUrl(), kToken, {}};
    NetDevice device;
    const bool registered = ReadDevice(access, Lower(DevEui(1)), device).ok;
    EXPECT_EQ(registered, reason.empty() || reason == "already registered");
    if (reason.empty()) {
        EXPECT_EQ(device, (NetDevice{Lower(DevEui(1)), "pump-1", "7", kProfile, kAbout}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Provision, RegistrationTest,
    ::testing::Values(
        RegistrationCase{"ProfileInUpperCase", emu::TokenKind::AdminUser, Upper(kProfile), {}, ""},
        RegistrationCase{"ProfileInUpperCaseWithAnApiKey", emu::TokenKind::ApiKey, Upper(kProfile), {}, ""},
        RegistrationCase{"NameTakenInTheApplication", emu::TokenKind::AdminUser, kProfile,
                         {{"ffffffffffffff01", "pump-1", {}, "7"}},
                         "the name pump-1 is already used in application 7 by device ffffffffffffff01"},
        RegistrationCase{"NameTakenSeenByAnApiKey", emu::TokenKind::ApiKey, kProfile,
                         {{"ffffffffffffff01", "pump-1", {}, "7"}},
                         "the name pump-1 is already used in application 7 by device ffffffffffffff01"},
        RegistrationCase{"NameTakenInAnotherApplication", emu::TokenKind::AdminUser, kProfile,
                         {{"ffffffffffffff01", "pump-1", {}, "8"}}, ""},
        RegistrationCase{"DevEuiRegisteredAlready", emu::TokenKind::ApiKey, kProfile,
                         {{"70b3d57ed0000001", "pump-9", {}, "7"}}, "already registered"}));

TEST_F(ProvisionTest, TheSettingsFileNamesTheServerAndItsToken)
{
    ::unsetenv("LORA_MODEM_TOKEN");
    std::filesystem::create_directories(folder.Path("config/lora-modem-configurator"));
    folder.Write("config/lora-modem-configurator/configurator.ini",
                 "[logo]\nurl=http://example.com\n\n[netserver]\nbaseUrl=" + server.BaseUrl() + "\ntoken=\"" +
                     kToken + "\"\n");
    AddModems(1);
    const CliRun run = RunLoraModem(Args(0, 1, {"--register"}));
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectRegistered(1);
}

TEST_F(ProvisionTest, TwoProcessesOnOneReportNeverShareAnIdentity)
{
    folder.Write("units.csv", Units(2));
    AddModems(2);
    CliRun first, second;
    std::thread other([&] { second = RunLoraModem(Args(1, 1)); });
    first = RunLoraModem(Args(0, 1));
    other.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ((std::set<int>{UnitOf(0), UnitOf(1)}), (std::set<int>{1, 2}));
    ExpectIdentity(0, UnitOf(0));
    ExpectIdentity(1, UnitOf(1));
    EXPECT_EQ(Report().size(), 4u);
}

TEST_F(ProvisionTest, AKillLeavesTheIdentityUsedAndARerunGoesOnWithTheNext)
{
    AddModems(1);
    auto child = std::make_shared<std::atomic<pid_t>>(0);
    modems[0]->emulator.SetTrace([child](char direction, const bytes &frame) {
        if (direction == '<' && frame.size() > 5 && frame[3] == 0x05 && frame[5] == 200) ::kill(child->load(), SIGKILL);
    });
    const CliRun killed = RunLoraModem(Args(0, 1), [child](pid_t pid) { *child = pid; });
    EXPECT_EQ(killed.status, -1);
    EXPECT_EQ(Report(), (std::vector<Row>{Taken(0, DevEui(1))}));

    modems[0]->emulator.SetTrace({});
    const CliRun rerun = RunLoraModem(Args(0, 1));
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(rerun.out, modems[0]->pty.slavePath + ": done " + DevEui(2) + "\n");
    EXPECT_EQ(Report(), (std::vector<Row>{Taken(0, DevEui(1)), Taken(0, DevEui(2)), Outcome(0, DevEui(2), "")}));
    ExpectIdentity(0, 2);
}

TEST_F(ProvisionTest, AModemAlreadyDoneIsLeftAlone)
{
    AddModems(1);
    ASSERT_EQ(RunLoraModem(Args(0, 1)).status, 0);
    modems[0]->emulator.ClearLog();
    const CliRun again = RunLoraModem(Args(0, 1));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find(modems[0]->pty.slavePath + ": already done " + DevEui(1) + "\n"), std::string::npos);
    EXPECT_EQ(Report().size(), 2u);
    for (const bytes &frame : modems[0]->emulator.ReceivedFrames()) EXPECT_NE(frame.at(3), 0x05) << "a write";
}

TEST_F(ProvisionTest, WithoutOnceAStationServesUntilCtrlC)
{
    AddModems(1);
    auto child = std::make_shared<std::atomic<pid_t>>(0);
    auto aboutReads = std::make_shared<std::atomic<int>>(-1);
    // The second about-text read after the last key is written is the first look for the modem's
    // removal: the unit is done by then.
    modems[0]->emulator.SetTrace([child, aboutReads](char direction, const bytes &frame) {
        if (direction != '<' || frame.size() < 6) return;
        if (frame[3] == 0x05 && frame[5] == 201) *aboutReads = 0;
        else if (frame[3] != 0x05 && frame[5] == 4 && *aboutReads >= 0 && ++*aboutReads == 2)
            ::kill(child->load(), SIGINT);
    });
    std::vector<std::string> args = Args(0, 1);
    std::erase(args, "--once");
    const CliRun run = RunLoraModem(args, [child](pid_t pid) { *child = pid; });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, modems[0]->pty.slavePath + ": done " + DevEui(1) + "\n");
    EXPECT_TRUE(run.err.ends_with(modems[0]->pty.slavePath + ": stopped by Ctrl-C\nlora-modem: 1 done, 0 failed\n"))
        << run.err;
    EXPECT_EQ(Report().size(), 2u);
}

TEST_F(ProvisionTest, NoIdentityLeftEndsTheWorkerAndTouchesNoUnit)
{
    folder.Write("units.csv", Units(1));
    AddModems(2);
    const CliRun run = RunLoraModem(Args(0, 2));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Report().size(), 2u);
    const size_t served = UnitOf(0) == 1 ? 0 : 1;
    EXPECT_NE(run.err.find("lora-modem: " + modems[1 - served]->pty.slavePath + ": no identities left\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(UnitOf(1 - served), 0);
}

// Bad input refused before any modem is touched: %F is the site file, %U units.csv, %H a
// firmware file whose second row is not hex.
struct RefusalCase {
    const char *name;
    std::string site;
    std::string units;
    std::vector<std::string> extra;
    std::string err;
};

std::ostream &operator<<(std::ostream &out, const RefusalCase &c) { return out << c.name; }

class ProvisionRefusalTest : public ProvisionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ProvisionRefusalTest, ExitsTwoAndSendsNothing)
{
    AddModems(1);
    if (!GetParam().site.empty()) folder.Write("site.toml", GetParam().site);
    if (!GetParam().units.empty()) folder.Write("units.csv", GetParam().units);
    const std::string badHex = folder.Write("bad.hex", ":0400000001020304F2\r\n:04000400010G0304EE\r\n");
    std::vector<std::string> extra = GetParam().extra;
    std::ranges::replace(extra, std::string("%H"), badHex);
    const CliRun run = RunLoraModem(Args(0, 1, extra));
    EXPECT_EQ(run.status, 2);
    std::string err = GetParam().err;
    for (const auto &[mark, name] : {std::pair<std::string, std::string>{"%F", "site.toml"}, {"%U", "units.csv"},
                                     {"%H", "bad.hex"}})
        for (auto at = err.find(mark); at != std::string::npos; at = err.find(mark))
            err.replace(at, 2, folder.Path(name));
    EXPECT_EQ(run.err, err);
    EXPECT_TRUE(modems[0]->emulator.ReceivedFrames().empty());
}

const std::string kHeader = "dev_eui,app_key,nwk_key\n";
const std::string kUnit1 = DevEui(1) + "," + AppKey(1) + "," + NwkKey(1) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Provision, ProvisionRefusalTest,
    ::testing::Values(
        RefusalCase{"SiteRefused", "[lorawan]\nclass = \"D\"\n", "", {},
                    "lora-modem: %F:2: lorawan.class must be one of A B C, not D\n"},
        RefusalCase{"ShortKey", "", kHeader + kUnit1 + DevEui(2) + ",0102," + NwkKey(2) + "\n", {},
                    "lora-modem: %U:3: app_key must be 16 hex bytes (the value given is not shown)\n"},
        RefusalCase{"MissingField", "", kHeader + kUnit1 + DevEui(2) + "," + AppKey(2) + "\n", {},
                    "lora-modem: %U:3: 2 fields, the header names 3\n"},
        RefusalCase{"DuplicateDevEui", "", kHeader + kUnit1 + "\n" + kUnit1, {},
                    "lora-modem: %U:4: dev_eui 70B3D57ED0000001 is already on line 2\n"},
        RefusalCase{"NameTheServerRefuses", "",
                    "dev_eui,app_key,nwk_key,name\n" + kUnit1.substr(0, kUnit1.size() - 1) + ",pump 1\n", {},
                    "lora-modem: %U:2: name may hold letters, digits, - and _ only, not pump 1\n"},
        RefusalCase{"UnknownColumn", "", "dev_eui,app_key,nwk_key,colour\n", {},
                    "lora-modem: %U:1: unknown column colour; the header must name the columns "
                    "dev_eui,app_key,nwk_key[,join_eui][,dev_addr][,name]\n"},
        RefusalCase{"Json", "", "", {"--json"}, "lora-modem: provision keeps its record in the report, not in --json\n"},
        RefusalCase{"FirmwareRowNotHex", "", "", {"--firmware", "%H"}, "lora-modem: %H: row 2 is not hex text\n"},
        RefusalCase{"RegisterWithoutApplication", "[lorawan]\nclass = \"C\"\n", "", {"--register"},
                    "lora-modem: %F: --register needs application_id and device_profile_id in [netserver]\n"},
        RefusalCase{"AbpWithoutDevAddr",
                    "[lorawan]\nactivation = \"ABP\"\n[netserver]\napplication_id = 7\ndevice_profile_id = \"" +
                        std::string(kProfile) + "\"\n",
                    "", {"--register"}, "lora-modem: %U:2: ABP needs dev_addr\n"}));

} // namespace
