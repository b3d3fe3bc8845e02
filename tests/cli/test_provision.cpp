// provision: several emulated modems on ptys, the network-server emulator and the report.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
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
#include "tests/cli/unitidentities.h"
#include "tests/fixtures/csvreader.h"
#include "tests/fixtures/hexrecords.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/pluggableadapter.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/serialserver.h"
#include "tests/fixtures/stationaudit.h"
#include "tests/fixtures/tempfolder.h"

namespace {

// The station's API token. SetUp exports it as LORA_MODEM_TOKEN and the fixture's server is built
// to accept it; the v4 servers below expect it behind "Bearer ".
constexpr const char *kToken = "station-token";
// The about text every emulated modem answers with. It comes back in the report's about column
// and, through ExpectRegistered, as the registered device's description.
constexpr const char *kAbout = "LM-485 v1.4";
// The device profile the site files name. A registered device must carry it in this lower-case
// form, even when a RegistrationCase writes it in upper case in the site file.
constexpr const char *kProfile = "6b7e8f60-2b4c-4d3e-9f10-1a2b3c4d5e6f";
// v4 names its applications by UUID.
const std::string kApplication4 = "3f0d8b6e-52a1-4c7e-9b1d-6a2e4f8c0d17";

// The default site file: OTAA, class C, a v3 server and application 7, which SetUp adds to the
// fixture's server. Tests that need another section append it to this text or write a site file of
// their own.
const std::string kSite = "[lorawan]\nactivation = \"OTAA\"\nclass = \"C\"\n\n[netserver]\napi = \"v3\"\napplication_id = 7\n"
                          "device_profile_id = \"" + std::string(kProfile) + "\"\n";

// Builds units.csv with a name column: the header, then one row for each unit 1..count, named
// pump-N. Units(2) gives three lines, and a count of 0 gives the header alone.
std::string Units(int count)
{
    std::string text = "dev_eui,app_key,nwk_key,name\n";
    for (int unit = 1; unit <= count; ++unit)
        text += DevEui(unit) + "," + AppKey(unit) + "," + NwkKey(unit) + ",pump-" + std::to_string(unit) + "\n";
    return text;
}

// Turns hex text into bytes, two digits to a byte: "0102" gives {0x01, 0x02}. A last unpaired
// digit is ignored, because i + 1 must stay below the size.
bytes Hex(const std::string &text)
{
    bytes data;
    for (size_t i = 0; i + 1 < text.size(); i += 2) data.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return data;
}

// Lower-cases the text. The tests compare DevEUIs and keys read from the server in this form. The
// lambda takes unsigned char because passing a negative char to std::tolower is undefined.
std::string Lower(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Upper-cases the text, so a profile or v4 application UUID can be written into the site file in
// upper case to check that either case is taken.
std::string Upper(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// A report line without its time: port, about, firmware, dev_eui, result, reason.
using Row = std::vector<std::string>;

// One emulated modem on its own pty: the tool is given the slave path while the emulator serves
// the master. pty is declared before emulator, so it is built first; the emulator's initializer
// reads pty.master.
struct Modem {
    Modem()
    {
        emulator.SetAboutText(kAbout);
        emulator.Start();
    }
    PtyPair pty;
    emu::ModemEmulator emulator{pty.master};
};

// Fixture for every test here: a temp folder holding the site file, units.csv and the report, a v3
// network-server emulator, and modems added on demand. Members are destroyed in reverse order, so
// the modems go before the server and the folder.
class ProvisionTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // ASSERT in SetUp ends the test before its body if the server cannot start. Application
        // "7" matches kSite's application_id = 7; the UnknownApplication refusal shows what an
        // application the server lacks gives.
        ASSERT_TRUE(server.Start());
        server.AddApplication("7");
        ::setenv("LORA_MODEM_TOKEN", kToken, 1);
        ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
        // Runs before every test, like the exports just above. Each test therefore starts from
        // kSite, five units and the fixture's token, and the summaries below count five
        // identities. A test that changes or unsets the token does not leak into the next, and any
        // settings file the tool reads is looked up under this folder.
        folder.Write("site.toml", kSite);
        folder.Write("units.csv", Units(5));
    }

    // Grows the modem list up to count and never shrinks it. Index i is then the modem whose pty
    // Args passes as the i-th --port counted from first.
    void AddModems(size_t count)
    {
        while (modems.size() < count) modems.push_back(std::make_unique<Modem>());
    }

    // Builds a provision command for modems first..first+count-1, with --once. Example: Args(0, 2,
    // extra) gives provision --config site.toml --ids units.csv --once --report report.csv --port
    // A --port B, then extra, then --answer-wait with the patient value. --report is left out when
    // extra brings its own, and --answer-wait when extra sets it or patientAnswerWait is false.
    std::vector<std::string> Args(size_t first, size_t count, const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> args = {"provision", "--config", folder.Path("site.toml"), "--ids",
                                         folder.Path("units.csv"), "--once"};
        if (std::ranges::count(extra, "--report") == 0) args.insert(args.end(), {"--report", folder.Path("report.csv")});
        for (size_t i = first; i < first + count; ++i) args.insert(args.end(), {"--port", modems[i]->pty.slavePath});
        args.insert(args.end(), extra.begin(), extra.end());
        if (patientAnswerWait && std::ranges::count(extra, "--answer-wait") == 0)
            args.insert(args.end(), {"--answer-wait", std::to_string(kPatientAnswerWaitMs)});
        return args;
    }

    // False for a test of the modem's own answer wait.
    bool patientAnswerWait = true;

    // A v4 server that already holds unit 1's device, as a run killed after creating it left it,
    // and a site file for it with the given activation.
    std::unique_ptr<emu::NetServerEmulator> V4ServerWithUnitOnesDevice(emu::TokenKind kind, const std::string &activation)
    {
        // The device a killed run left: unit 1's lower-case DevEUI, the name pump-1, the v4
        // application and kAbout as description, the fields this unit's own create would set. The
        // third member is left empty.
        emu::EmuDevice left{Lower(DevEui(1)), "pump-1", {}, kApplication4};
        left.description = kAbout;
        // The v4 emulator compares the whole header value, so its token is given with the "Bearer
        // " prefix.
        auto server = std::make_unique<emu::NetServerEmulator>("Bearer " + std::string(kToken),
                                                               std::vector<emu::EmuDevice>{left}, kind, emu::ApiVersion::V4);
        // EXPECT rather than ASSERT: an ASSERT_* macro returns from the function with no value,
        // which a function returning a pointer cannot do.
        EXPECT_TRUE(server->Start());
        server->AddApplication(kApplication4);
        // Replaces the fixture's site file with a v4 one. The application id is quoted as a UUID
        // string, and the activation is the caller's choice: OTAA or ABP in the tests below.
        folder.Write("site.toml", "[lorawan]\nactivation = \"" + activation + "\"\nclass = \"C\"\n\n[netserver]\napi = "
                                  "\"v4\"\napplication_id = \"" + kApplication4 + "\"\ndevice_profile_id = \"" + kProfile + "\"\n");
        return server;
    }

    // The arguments that make a run register its units on the fixture's server.
    std::vector<std::string> RegisterArgs() { return {"--register", "--url", server.BaseUrl()}; }

    // The report's lines after the header, each checked for its time and given without it.
    std::vector<Row> Report()
    {
        // Reads the whole report. Its first line must be exactly the seven-column header.
        std::istringstream text(folder.Read("report.csv"));
        std::string line;
        std::getline(text, line);
        EXPECT_EQ(line, "time,port,about,firmware,dev_eui,result,reason");
        std::vector<Row> rows;
        while (std::getline(text, line)) {
            // The first 21 characters are the time and its comma, a time in the form
            // YYYY-MM-DDThh:mm:ssZ being 20 characters, plus 1. The rest of the line becomes the
            // row.
            EXPECT_TRUE(std::regex_match(line.substr(0, 21), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,)"))) << line;
            Row row;
            // Splits on every comma, with no handling of quotes. A quoted field keeps its quotes,
            // with inner quotes doubled, which is the form FaultCase's reportReason spells out.
            // The ledger case whose port holds a comma reads the report through ReadCsv instead.
            std::istringstream fields(line.substr(21));
            for (std::string field; std::getline(fields, field, ',');) row.push_back(field);
            // getline yields no field after a trailing comma, so the empty reason of a done row is
            // added here. "p,a,,d,done," gives p, a, "", d and done from getline, and the sixth,
            // empty field from this line.
            if (line.ends_with(",")) row.emplace_back();
            rows.push_back(row);
        }
        return rows;
    }

    // The two lines of each port's one unit: taken, then its outcome.
    std::map<std::string, std::vector<Row>> ReportByPort()
    {
        // Groups the rows by their port column, keeping report order. For each port the taken line
        // therefore comes before its outcome when both were written.
        std::map<std::string, std::vector<Row>> byPort;
        for (const Row &row : Report()) byPort[row.at(0)].push_back(row);
        return byPort;
    }

    // The row written when a unit takes its identity: failed with reason "not finished". It stands
    // until the outcome line follows, and a run killed in between leaves only this row.
    Row Taken(size_t modem, const std::string &devEui, const std::string &firmware = "")
    {
        return {modems[modem]->pty.slavePath, kAbout, firmware, devEui, "failed", "not finished"};
    }
    // An empty reason means the unit is done. Any other reason means it failed, with that reason
    // exactly as the report holds it, quotes included when the report quotes it.
    Row Outcome(size_t modem, const std::string &devEui, const std::string &reason, const std::string &firmware = "")
    {
        return {modems[modem]->pty.slavePath, kAbout, firmware, devEui, reason.empty() ? "done" : "failed", reason};
    }

    // The modem holds the identity of unit, the site's class C, and nothing else of another unit.
    void ExpectIdentity(size_t modem, int unit)
    {
        // Item 197 is compared with the DevEUI, 200 with AppKey, 201 with NwkKey, and 195 with the
        // single byte 2 that stands for the site's class C.
        const emu::ModemEmulator &emulator = modems[modem]->emulator;
        EXPECT_EQ(emulator.Item(197), Hex(DevEui(unit)));
        EXPECT_EQ(emulator.Item(200), Hex(AppKey(unit)));
        EXPECT_EQ(emulator.Item(201), Hex(NwkKey(unit)));
        EXPECT_EQ(emulator.Item(195), bytes{2});
    }

    // The unit whose DevEUI the modem holds, 0 for none.
    int UnitOf(size_t modem)
    {
        // Compares item 197 with units 1 to 9 and returns the first that matches. A modem holding
        // none of them, or an empty item, gives 0.
        for (int unit = 1; unit <= 9; ++unit)
            if (modems[modem]->emulator.Item(197) == Hex(DevEui(unit))) return unit;
        return 0;
    }

    // baseUrl: another server than the fixture's.
    void ExpectRegistered(int unit, const std::string &baseUrl = {})
    {
        // Reads the device and its keys back through the tool's own client, from the fixture's
        // server unless baseUrl names another. The device must carry the lower-case DevEUI,
        // pump-N, application 7, kProfile and kAbout. The keys are compared NwkKey first, then
        // AppKey.
        const NetServerAccess access{baseUrl.empty() ? server.BaseUrl() : baseUrl, kToken, {}};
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

// Three modems in one run. Which unit each modem gets is not fixed, so each modem's unit is read
// back, and together they must be exactly {1, 2, 3}.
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
        // Each port has two report lines, taken and then done, with no firmware column.
        EXPECT_EQ(ReportByPort()[modems[modem]->pty.slavePath],
                  (std::vector<Row>{Taken(modem, DevEui(unit)), Outcome(modem, DevEui(unit), "")}));
    }
    // The ports finish in any order, so stdout is compared as a set of lines, one done line per
    // port.
    EXPECT_EQ(units, (std::set<int>{1, 2, 3}));
    std::set<std::string> printed;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) printed.insert(line);
    EXPECT_EQ(printed, out);
    // Five units with three done leave two, and stderr ends with a warning about the few
    // identities left in units.csv.
    EXPECT_TRUE(run.err.ends_with("lora-modem: 3 done, 0 failed\nlora-modem: identities: 3 done, 0 used up, 2 left\n"
                                  "lora-modem: warning: only 2 identities left in " + folder.Path("units.csv") + "\n"))
        << run.err;
}

TEST_F(ProvisionTest, OneLocalAndOneRemoteModemGiveTwoDoneUnits)
{
    // Needs the serial server program to put modems[1] behind a network serial port; without it
    // the test is skipped.
    if (!SerialServer::Available()) GTEST_SKIP() << "ser2net is not installed (scripts/setup-deps)";
    AddModems(2);
    // The serial server exports the second modem's pty. The tool reaches it through ComPortUrl,
    // and the report files it under that URL.
    SerialServer serialServer(modems[1]->pty.slavePath);
    const std::string remote = serialServer.ComPortUrl();
    // Built by hand because the second port is a URL, not a modem's pty path, which is what Args
    // would give.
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
    EXPECT_TRUE(run.err.ends_with("lora-modem: 2 done, 0 failed\nlora-modem: identities: 2 done, 0 used up, 3 left\n"
                                  "lora-modem: warning: only 3 identities left in " + folder.Path("units.csv") + "\n"))
        << run.err;
}

// One unit meets a fault while the unit on the other port goes on. %E stands for the faulty
// unit's DevEUI, %e for it in lower case, %P for its port, %U for the server's base URL.
struct FaultCase {
    // Lets gtest name the case.
    const char *name;
    // Runs before the tool starts and may change the fixture or the arguments. Both cases below
    // plant a fault through AtWrite.
    std::function<void(ProvisionTest &, std::vector<std::string> &args)> arrange;
    // Which unit fails: the one on modems[0]'s port, the one that took unit 1, or both. The test
    // body decides this per port.
    enum { FirstPort, FirstUnit, Every } faulty;
    // The reason as stdout prints it after FAILED and the DevEUI, with its % marks still in place.
    std::string reason;
    std::string reportReason = {}; // as the report quotes it, when it must
};

// Lets gtest print a parameter by its name when naming or reporting a case.
std::ostream &operator<<(std::ostream &out, const FaultCase &c) { return out << c.name; }

class ProvisionFaultTest : public ProvisionTest, public ::testing::WithParamInterface<FaultCase> {
public:
    // The modem behind the first --port that Args passes.
    emu::ModemEmulator &First() { return modems[0]->emulator; }
    // act runs as the first modem receives the write of item.
    void AtWrite(uint8_t item, std::function<void()> act)
    {
        // Replaces any earlier trace on the first modem. A frame the modem receives ('<') is a
        // write when byte 3 is 0x05, and byte 5 names its item; size > 5 keeps frame[5] in range.
        // act runs inside the trace call for that frame.
        First().SetTrace([item, act](char direction, const bytes &frame) {
            if (direction == '<' && frame.size() > 5 && frame[3] == 0x05 && frame[5] == item) act();
        });
    }
};

// Fills in FaultCase marks in the order %U, %P, %E, %e, each search starting again at the front.
// %E takes devEui as given and %e takes its Lower form.
std::string Replaced(std::string text, const std::string &devEui, const std::string &port, const std::string &url)
{
    for (auto at = text.find("%U"); at != std::string::npos; at = text.find("%U")) text.replace(at, 2, url);
    for (auto at = text.find("%P"); at != std::string::npos; at = text.find("%P")) text.replace(at, 2, port);
    for (auto at = text.find("%E"); at != std::string::npos; at = text.find("%E")) text.replace(at, 2, devEui);
    for (auto at = text.find("%e"); at != std::string::npos; at = text.find("%e")) text.replace(at, 2, Lower(devEui));
    return text;
}

// Two registering modems with one planted fault, so the run exits 1 whatever becomes of the other
// unit.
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
        // The DevEUI comes from the port's taken row, since which port gets unit 1 is not fixed.
        // FirstUnit cases pick the faulty port by it.
        const std::string devEui = rows[0].at(3);
        devEuis.insert(devEui);
        const bool faulty = GetParam().faulty == FaultCase::Every ||
                            (GetParam().faulty == FaultCase::FirstPort && modem == 0) ||
                            (GetParam().faulty == FaultCase::FirstUnit && devEui == DevEui(1));
        const std::string port = modems[modem]->pty.slavePath;
        // Stdout shows the plain reason. The report may hold it CSV-quoted, with inner quotes
        // doubled, and reportReason gives that form when it differs.
        const std::string reason = faulty ? Replaced(GetParam().reason, devEui, port, server.BaseUrl()) : "";
        const std::string quoted = faulty && !GetParam().reportReason.empty()
                                       ? Replaced(GetParam().reportReason, devEui, port, server.BaseUrl())
                                       : reason;
        EXPECT_EQ(rows, (std::vector<Row>{Taken(modem, devEui), Outcome(modem, devEui, quoted)}));
        EXPECT_NE(run.out.find(modems[modem]->pty.slavePath + ": " +
                               (faulty ? "FAILED " + devEui + ": " + reason : "done " + devEui) + "\n"),
                  std::string::npos)
            << run.out;
        // Only the unit that went on must be registered on the server.
        if (!faulty) ExpectRegistered(UnitOf(modem));
    }
    // Between them the two ports took units 1 and 2 and no other.
    EXPECT_EQ(devEuis, (std::set<std::string>{DevEui(1), DevEui(2)}));
}

INSTANTIATE_TEST_SUITE_P(
    Provision, ProvisionFaultTest,
    ::testing::Values(
        FaultCase{"ModemPulledOut",
                  [](ProvisionTest &test, std::vector<std::string> &) {
                      // The hook receives the base fixture. The cast holds because this suite's
                      // fixture is a ProvisionFaultTest.
                      auto &fault = static_cast<ProvisionFaultTest &>(test);
                      // Hangs up the pty as item 197, the DevEUI, is written. The port is lost in
                      // the middle of the unit, and the reason says the identity stays with this
                      // modem.
                      fault.AtWrite(197, [&fault] { fault.modems[0]->pty.Hangup(); });
                  },
                  FaultCase::FirstPort,
                  "lorawan.dev_eui: Port \"%P\" lost (device disconnected); not finished: the identity stays with "
                  "this modem",
                  "\"lorawan.dev_eui: Port \"\"%P\"\" lost (device disconnected); not finished: the identity stays "
                  "with this modem\""},
        FaultCase{"WrongReadBack",
                  [](ProvisionTest &test, std::vector<std::string> &) {
                      auto &fault = static_cast<ProvisionFaultTest &>(test);
                      // When AppKey (item 200) is written, item 197 has already been written and
                      // is overwritten with eight 0xEE bytes. The check of what was written then
                      // finds EEEEEEEEEEEEEEEE instead of the unit's DevEUI.
                      fault.AtWrite(200, [&fault] { fault.First().SetItem(197, bytes(8, 0xEE)); });
                  },
                  FaultCase::FirstPort, "did not take: lorawan.dev_eui: EEEEEEEEEEEEEEEE -> %E"}));

// Firmware is flashed before any identity is taken. The first modem's bootloader refuses a row, so
// that modem never takes a unit and the second modem gets unit 1.
TEST_F(ProvisionTest, FirmwareGoesFirstAndABootloaderRefusingARowFailsThatUnitOnly)
{
    AddModems(2);
    // image.memory is what a flash that succeeds must leave in BootImage. image.lines becomes the
    // hex file the tool is given.
    const HexImage image = MakeHexImage(0x08000000, 2048, 7);
    const std::string firmware = folder.Write("modem.hex", HexFileContent(image.lines));
    // From the boot-mode command on: its answer, the wait's identification, the download's
    // identification, start and the first row go through; the second row is refused.
    emu::ModemEmulator &first = modems[0]->emulator;
    // From the first write of item 72, which the comment above calls the boot-mode command, the
    // fault is set. The trace captures first by reference; the modem lives in the fixture for the
    // whole test.
    first.SetTrace([&first](char direction, const bytes &frame) {
        if (direction == '<' && frame.size() > 5 && frame[3] == 0x05 && frame[5] == 72)
            first.SetFault({emu::Fault::RawAnswer, 0, 0, 5, 1, bytes{'E', 'r', 'r', '.'}});
    });
    // No --register: only the firmware and the identity are under test.
    const CliRun run = RunLoraModem(Args(0, 2, {"--firmware", firmware}));
    EXPECT_EQ(run.status, 1) << run.err;

    const std::string reason = "flashing failed at row 2: Check boot mode / Read port error <Err.>!";
    std::map<std::string, std::vector<Row>> byPort = ReportByPort();
    // The first port has one row, with an empty DevEUI. A unit that fails before it takes an
    // identity writes no taken line.
    EXPECT_EQ(byPort[modems[0]->pty.slavePath], (std::vector<Row>{Outcome(0, "", reason, firmware)}));
    EXPECT_EQ(byPort[modems[1]->pty.slavePath],
              (std::vector<Row>{Taken(1, DevEui(1), firmware), Outcome(1, DevEui(1), "", firmware)}));
    // The second modem holds the whole image, was restarted once and is out of the bootloader.
    EXPECT_EQ(modems[1]->emulator.BootImage(), image.memory);
    EXPECT_EQ(modems[1]->emulator.RestartCount(), 1);
    EXPECT_FALSE(modems[1]->emulator.InBootloader());
    ExpectIdentity(1, 1);
    // The modem whose flash failed holds no identity.
    EXPECT_EQ(UnitOf(0), 0);
    EXPECT_NE(run.out.find(modems[0]->pty.slavePath + ": FAILED " + reason + "\n"), std::string::npos) << run.out;
}

// Firmware that puts every setting back to the factory's: the site file's [firmware] keep_settings
// brings back what the site file does not set, and a setting the new firmware refuses fails its
// unit, naming it and the file it stays in.
TEST_F(ProvisionTest, KeepSettingsBringsBackWhatTheSiteFileDoesNotSet)
{
    AddModems(2);
    ::setenv("XDG_DATA_HOME", folder.Path("data").c_str(), 1);
    // Sets keep_settings under [firmware]. XDG_DATA_HOME, exported just above and removed after
    // the run, is where the saved settings land, as the expected path below shows.
    folder.Write("site.toml", std::string(kSite) + "\n[firmware]\nkeep_settings = true\n");
    const std::string firmware = folder.Write("modem.hex", HexFileContent(MakeHexImage(0x08000000, 256, 7).lines));
    // Both modems start with values of their own in items 192 and 214, neither of which kSite
    // sets. They lose these values when the firmware is downloaded.
    for (const auto &modem : modems) {
        modem->emulator.SetItem(192, {0xE0, 0x93, 0x04, 0x00}); // 300 s
        modem->emulator.SetItem(214, {0x1E, 0x00});             // 30 minutes
        modem->emulator.SetFactoryResetOnDownload(true);
    }
    // After its download the second modem refuses item 214, so restoring that setting fails the
    // unit.
    modems[1]->emulator.RefuseAfterDownload(214);
    const CliRun run = RunLoraModem(Args(0, 2, {"--firmware", firmware}));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(run.status, 1) << run.err;

    // The first modem got both values back and then its identity.
    EXPECT_EQ(modems[0]->emulator.Item(192), (bytes{0xE0, 0x93, 0x04, 0x00}));
    EXPECT_EQ(modems[0]->emulator.Item(214), (bytes{0x1E, 0x00}));
    ExpectIdentity(0, UnitOf(0));
    const std::vector<Row> failed = ReportByPort()[modems[1]->pty.slavePath];
    ASSERT_EQ(failed.size(), 1u);
    // The saved file's path: under the data home, a name beginning with this fixed prefix, then a
    // UTC time and .toml. The "(-2)?" in the pattern allows a second file saved in the same
    // second.
    const std::string saved = folder.Path("data/lora-modem-configurator/saved-settings/70B3D57ED0001234-");
    EXPECT_TRUE(std::regex_match(failed[0].at(5), std::regex("not restored: link_check.period_min: 60 -> 30 \\(refused: "
                                                             "Invalid argument\\); the settings stay in " + saved +
                                                             "\\d{8}T\\d{6}Z(-2)?\\.toml; apply them by hand: "
                                                             "lora-modem apply " + saved + "\\d{8}T\\d{6}Z(-2)?\\.toml")))
        << failed[0].at(5);
    // Item 192 was still restored on the second modem, but it took no identity.
    EXPECT_EQ(modems[1]->emulator.Item(192), (bytes{0xE0, 0x93, 0x04, 0x00}));
    EXPECT_EQ(UnitOf(1), 0);
}

// A modem behind a slow link answers 100 ms late, every time: the longer answer wait reaches it.
TEST_F(ProvisionTest, AnswerWaitReachesASlowModem)
{
    // Every answer comes 100 ms late. With a 300 ms answer wait and one retry the unit still
    // completes, and it takes unit 1.
    AddModems(1);
    emu::Fault late;
    late.kind = emu::Fault::Delay;
    late.value = 100;
    modems[0]->emulator.SetFault(late);
    // extra sets --answer-wait, so Args adds no patient wait of its own.
    const CliRun run = RunLoraModem(Args(0, 1, {"--answer-wait", "300", "--retries", "1"}));
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectIdentity(0, UnitOf(0));
    EXPECT_EQ(UnitOf(0), 1);
}

// A modem behind a line that echoes: the site file's [line] echo, unless --echo overrides it.
struct LineEchoCase {
    // Lets gtest name the case.
    const char *name;
    std::string line;               // the site file's [line] section, empty for none
    std::vector<std::string> extra; // more arguments
    // Whether the run must finish the unit. When it must not, the trace below stops the run.
    bool done;
};

std::ostream &operator<<(std::ostream &out, const LineEchoCase &c) { return out << c.name; }

class ProvisionEchoTest : public ProvisionTest, public ::testing::WithParamInterface<LineEchoCase> {};

// Without the echo taken off, the station never makes sense of the modem's answers: it keeps
// waiting for one until stopped.
TEST_P(ProvisionEchoTest, TheSiteFileOrTheCommandLineSaysWhetherTheLineEchoes)
{
    AddModems(1);
    // The line echoes whole frames back to the station.
    modems[0]->emulator.SetEcho({emu::EchoKind::Whole});
    // Shared pointers, because the trace is stored in the emulator, which lives on in the fixture
    // past this body. The pid arrives through RunLoraModem's callback.
    auto child = std::make_shared<std::atomic<pid_t>>(0);
    auto aboutReads = std::make_shared<std::atomic<int>>(0);
    if (!GetParam().done)
        modems[0]->emulator.SetTrace([child, aboutReads](char direction, const bytes &frame) {
            // Counts reads, frames whose byte 3 is not 0x05, of item 4, the about text, and sends
            // SIGTERM at the third. A station that cannot make sense of the answers keeps trying
            // until it is stopped.
            if (direction == '<' && frame.size() > 5 && frame[3] != 0x05 && frame[5] == 4 && ++*aboutReads == 3)
                ::kill(child->load(), SIGTERM);
        });
    folder.Write("site.toml", std::string(kSite) + GetParam().line);
    // The callback stores the child's pid for the trace to signal.
    const CliRun run = RunLoraModem(Args(0, 1, GetParam().extra), [child](pid_t pid) { *child = pid; });
    const std::string port = modems[0]->pty.slavePath;
    EXPECT_EQ(run.status, GetParam().done ? 0 : 1) << run.err;
    if (!GetParam().done) {
        // Stderr shows the station waiting on the port, then the stop, with no unit counted.
        EXPECT_TRUE(run.err.starts_with("lora-modem: " + port + ": waiting\nlora-modem: " + port +
                                        ": stopped by SIGTERM\nlora-modem: 0 done, 0 failed\n"))
            << run.err;
    }
    // A finished run takes unit 1, while a stopped run leaves the modem without an identity.
    EXPECT_EQ(UnitOf(0), GetParam().done ? 1 : 0);
}

// Default has no [line] section and no --echo, yet still completes. --echo auto overrides the site
// file's off, and --echo off fails like the site's off.
INSTANTIATE_TEST_SUITE_P(
    Line, ProvisionEchoTest,
    ::testing::Values(LineEchoCase{"Default", "", {}, true},
                      LineEchoCase{"SiteOn", "\n[line]\necho = \"on\"\n", {}, true},
                      LineEchoCase{"SiteOff", "\n[line]\necho = \"off\"\n", {}, false},
                      LineEchoCase{"CommandLineOverSite", "\n[line]\necho = \"off\"\n", {"--echo", "auto"}, true},
                      LineEchoCase{"CommandLineOff", "", {"--echo", "off"}, false}),
    [](const ::testing::TestParamInfo<LineEchoCase> &info) { return info.param.name; });

// A modem that answers its about text and then fails only on reads, before its unit has taken
// an identity: the read retries give up, and the identity stays for the next modem.
struct ReadFaultCase {
    const char *name;
    // The emulator fault planted on the modem for the whole first run.
    emu::Fault fault;
};

std::ostream &operator<<(std::ostream &out, const ReadFaultCase &c) { return out << c.name; }

class ProvisionReadFaultTest : public ProvisionTest, public ::testing::WithParamInterface<ReadFaultCase> {};

TEST_P(ProvisionReadFaultTest, AUnitFailingOnReadsBeforeItsIdentityUsesNone)
{
    patientAnswerWait = false; // a late answer is one the modem's own wait misses
    // Without the patient wait, Args adds no --answer-wait, and the reason below reports the wait
    // that applies instead.
    AddModems(1);
    modems[0]->emulator.SetFault(GetParam().fault);
    const CliRun failed = RunLoraModem(Args(0, 1, {"--retries", "1"}));
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(UnitOf(0), 0);
    const std::string &port = modems[0]->pty.slavePath;
    const std::string reason = "No device data (" + port + ", address 85, no answer within 30 ms)";
    // Stdout has only this port's failure, with no DevEUI, since none was taken.
    EXPECT_EQ(failed.out, port + ": FAILED " + reason + "\n");
    const auto records = ReadCsv(folder.Read("report.csv"));
    ASSERT_TRUE(records);
    // The header plus one failure row, with no taken row.
    ASSERT_EQ(records->size(), 2u) << folder.Read("report.csv");
    // Drops the time column. The firmware and DevEUI fields are empty.
    EXPECT_EQ(std::vector<std::string>(records->back().begin() + 1, records->back().end()),
              (std::vector<std::string>{port, kAbout, "", "", "failed", reason}));
    // All five identities are still left, and none is used up.
    EXPECT_NE(failed.err.find("identities: 0 done, 0 used up, 5 left\n"), std::string::npos) << failed.err;

    // With the fault cleared, a rerun on the same modem takes unit 1: the failed run consumed no
    // identity.
    modems[0]->emulator.SetFault({});
    const CliRun rerun = RunLoraModem(Args(0, 1));
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(rerun.out, modems[0]->pty.slavePath + ": done " + DevEui(1) + "\n");
    ExpectIdentity(0, 1);
}

// Silent never answers, while LateBeyondTheRetries answers 400 ms late. Both spare the first
// exchange through skip = 1.
INSTANTIATE_TEST_SUITE_P(Provision, ProvisionReadFaultTest,
                         ::testing::Values(ReadFaultCase{"Silent", {.kind = emu::Fault::Silence, .skip = 1, .data = {}}},
                                           ReadFaultCase{"LateBeyondTheRetries",
                                                         {.kind = emu::Fault::Delay, .value = 400, .skip = 1, .data = {}}}));

// Whichever kind of token the station holds: an API key is told "not authorized" about a
// device it does not have, where a user's token is told 404.
class ProvisionTokenKindTest : public ProvisionTest, public ::testing::WithParamInterface<emu::TokenKind> {};

TEST_P(ProvisionTokenKindTest, AnIdentityTheServerHasIsRecordedAsUsedAndTheNextOneTaken)
{
    // A separate server that already holds unit 1's DevEUI as the device "elsewhere" in
    // application 7, and answers as the parameter's token kind. The fixture's server is not used.
    emu::NetServerEmulator held(kToken, {{Lower(DevEui(1)), "elsewhere", {}, "7"}}, GetParam());
    ASSERT_TRUE(held.Start());
    held.AddApplication("7");
    AddModems(1);
    const CliRun run = RunLoraModem(Args(0, 1, {"--register", "--url", held.BaseUrl()}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, modems[0]->pty.slavePath + ": done " + DevEui(2) + "\n");
    // Unit 1 gets only an outcome line, already on the server, with no taken line. Then unit 2 is
    // taken and done.
    EXPECT_EQ(Report(), (std::vector<Row>{Outcome(0, DevEui(1), "already on the server"), Taken(0, DevEui(2)),
                                          Outcome(0, DevEui(2), "")}));
    // Unit 2 is done, unit 1 is used up, and units 3 to 5 are left.
    EXPECT_NE(run.err.find("identities: 1 done, 1 used up, 3 left\n"), std::string::npos) << run.err;
    ExpectIdentity(0, 2);
    ExpectRegistered(2, held.BaseUrl());
    NetDevice device;
    // The held device is untouched and is still named elsewhere.
    ASSERT_TRUE(ReadDevice({held.BaseUrl(), kToken, {}}, Lower(DevEui(1)), device).ok);
    EXPECT_EQ(device.name, "elsewhere");
}

INSTANTIATE_TEST_SUITE_P(Provision, ProvisionTokenKindTest,
                         ::testing::Values(emu::TokenKind::AdminUser, emu::TokenKind::ApiKey),
                         [](const auto &info) { return info.param == emu::TokenKind::ApiKey ? "ApiKey" : "UserToken"; });

// No modems at all: --check runs only the pre-flight.
TEST_F(ProvisionTest, CheckAsksTheServerAndTouchesNothing)
{
    const CliRun run = RunLoraModem({"provision", "--config", folder.Path("site.toml"), "--ids", folder.Path("units.csv"),
                                     "--register", "--url", server.BaseUrl(), "--check"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Without --report, the check names units.report.csv beside units.csv, and that file is not
    // created.
    EXPECT_EQ(run.err, "lora-modem: check passed: 5 identities, the report " + folder.Path("units.report.csv") +
                           ", the network server; no modem was touched\n");
    EXPECT_FALSE(std::filesystem::exists(folder.Path("units.report.csv")));
    std::vector<std::string> targets;
    // The server saw exactly these reads, in this order: a listing of one device of application 7,
    // the application, then the profile. There was no write.
    for (const auto &request : server.Requests()) targets.push_back(request.method + " " + request.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"GET /api/devices?limit=1&applicationID=7", "GET /api/applications/7",
                                                 "GET /api/device-profiles/" + std::string(kProfile)}));

    ::setenv("LORA_MODEM_TOKEN", "stale", 1);
    // The same check with a token the server refuses (exported just above) exits 2.
    const CliRun refused = RunLoraModem({"provision", "--config", folder.Path("site.toml"), "--ids",
                                         folder.Path("units.csv"), "--register", "--url", server.BaseUrl(), "--check"});
    EXPECT_EQ(refused.status, 2);
}

// Registration against a server that answers as the real one: its token's kind, the devices it
// holds already, and the profile's UUID as the site file writes it.
struct RegistrationCase {
    const char *name;
    // How the server treats the token: a user's token, an API key and so on.
    emu::TokenKind kind;
    // device_profile_id as the site file writes it. The registered device must still carry
    // kProfile.
    std::string profile;
    // The devices on the server before the run.
    std::vector<emu::EmuDevice> held;
    std::string reason; // empty: registered
    // Selects whether the emulator answers as a v3 or a v4 server.
    emu::ApiVersion version = emu::ApiVersion::V3;
    bool applicationInUpperCase = false; // as the site file writes it
    std::string urlEnd = "";             // after the base URL given
    std::string siteApi = "";            // empty: the server's version
};

std::ostream &operator<<(std::ostream &out, const RegistrationCase &c) { return out << c.name; }

class RegistrationTest : public ProvisionTest, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationTest, RegistersOrSaysWhyNot)
{
    const bool v4 = GetParam().version == emu::ApiVersion::V4;
    // v4 takes the token after "Bearer ", which the tool adds.
    const std::string token = v4 ? "Bearer " + std::string(kToken) : std::string(kToken);
    // A server that answers like the real one for the case's token kind and API version, holding
    // the case's devices.
    emu::NetServerEmulator real(token, GetParam().held, GetParam().kind, GetParam().version);
    ASSERT_TRUE(real.Start());
    // v4 names the application by UUID, v3 by number. In the site file the v4 id is quoted and the
    // v3 one is written bare.
    const std::string application = v4 ? kApplication4 : "7";
    const std::string written = GetParam().applicationInUpperCase ? Upper(application) : application;
    // An empty siteApi writes the server's own version; "auto" leaves the probing to the tool.
    const std::string api = GetParam().siteApi.empty() ? std::string(v4 ? "v4" : "v3") : GetParam().siteApi;
    folder.Write("site.toml", "[lorawan]\nactivation = \"OTAA\"\nclass = \"C\"\n\n[netserver]\napi = \"" + api +
                                  "\"\napplication_id = " + (v4 ? "\"" + written + "\"" : written) +
                                  "\ndevice_profile_id = \"" + GetParam().profile + "\"\n");
    real.AddApplication(application);
    AddModems(1);
    // urlEnd "/" gives a base URL ending in a slash. The check at the end finds no "//" in any
    // request target.
    const CliRun run = RunLoraModem(Args(0, 1, {"--register", "--url", real.BaseUrl() + GetParam().urlEnd}));
    const std::string &reason = GetParam().reason;
    EXPECT_EQ(run.status, reason.empty() ? 0 : 1) << run.err;
    const std::vector<Row> rows = Report();
    ASSERT_EQ(rows.size(), 2u);
    // rows[0] is the taken line and rows[1] the outcome.
    EXPECT_EQ(rows[1], Outcome(0, DevEui(1), reason));
    // Reads back with the case's token and API version.
    const NetServerAccess access{real.BaseUrl(), token, {}, {}, v4 ? NetApi::V4 : NetApi::V3};
    NetDevice device;
    const bool registered = ReadDevice(access, Lower(DevEui(1)), device).ok;
    // A device exists after the run only when the unit was registered.
    EXPECT_EQ(registered, reason.empty() || reason == "already registered");
    if (reason.empty()) {
        EXPECT_EQ(device, (NetDevice{Lower(DevEui(1)), "pump-1", application, kProfile, kAbout}));
    }
    // The router redirects a path with an empty segment, and a redirect is not followed.
    for (const emu::RecordedRequest &request : real.Requests())
        EXPECT_EQ(request.target.find("//"), std::string::npos) << request.method << " " << request.target;
}

// A name already used in application 7 fails the unit with either token kind, while the same name
// in application 8 does not block the registration. The v4 cases cover a tenant key, an upper-case
// application id, a trailing slash, and "auto" finding v4 through a bare 401.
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
        RegistrationCase{"V4Registers", emu::TokenKind::AdminUser, Upper(kProfile), {}, "", emu::ApiVersion::V4},
        RegistrationCase{"V4RegistersWithATenantKey", emu::TokenKind::ApiKey, kProfile, {}, "", emu::ApiVersion::V4},
        RegistrationCase{"V4ApplicationInUpperCase", emu::TokenKind::AdminUser, kProfile, {}, "", emu::ApiVersion::V4,
                         true},
        RegistrationCase{"V4BaseUrlEndingInASlash", emu::TokenKind::ApiKey, kProfile, {}, "", emu::ApiVersion::V4, false,
                         "/"},
        RegistrationCase{"V3BaseUrlEndingInASlash", emu::TokenKind::ApiKey, kProfile, {}, "", emu::ApiVersion::V3, false,
                         "/"},
        // A tenant's key may not list tenants: the probe's 401 without words still finds v4.
        RegistrationCase{"V4TenantKeyThroughAuto", emu::TokenKind::ApiKey, kProfile, {}, "", emu::ApiVersion::V4, false,
                         "", "auto"}));

TEST_F(ProvisionTest, TheSettingsFileNamesTheServerAndItsToken)
{
    ::unsetenv("LORA_MODEM_TOKEN");
    // With no token in the environment, both the URL and the token come from configurator.ini
    // under the exported XDG_CONFIG_HOME. The [logo] section sits beside [netserver] in the same
    // file.
    std::filesystem::create_directories(folder.Path("config/lora-modem-configurator"));
    folder.Write("config/lora-modem-configurator/configurator.ini",
                 "[logo]\nurl=http://example.com\n\n[netserver]\nbaseUrl=" + server.BaseUrl() + "\ntoken=\"" +
                     kToken + "\"\n");
    AddModems(1);
    // --register without --url: the ini's baseUrl names the fixture's server.
    const CliRun run = RunLoraModem(Args(0, 1, {"--register"}));
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectRegistered(1);
}

TEST_F(ProvisionTest, TwoProcessesOnOneReportNeverShareAnIdentity)
{
    // Two units for two modems, each served by its own process on the same report.
    folder.Write("units.csv", Units(2));
    AddModems(2);
    CliRun first, second;
    // The second process runs on a thread while the first runs here, so the two may overlap. Each
    // serves one modem.
    std::thread other([&] { second = RunLoraModem(Args(1, 1)); });
    first = RunLoraModem(Args(0, 1));
    other.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    // Between them they hold units 1 and 2, whichever got which.
    EXPECT_EQ((std::set<int>{UnitOf(0), UnitOf(1)}), (std::set<int>{1, 2}));
    ExpectIdentity(0, UnitOf(0));
    ExpectIdentity(1, UnitOf(1));
    // Two lines per unit: taken, then done.
    EXPECT_EQ(Report().size(), 4u);
}

TEST_F(ProvisionTest, AUnitKilledWithItsDevEuiWrittenIsFinishedWithThatIdentity)
{
    AddModems(1);
    auto child = std::make_shared<std::atomic<pid_t>>(0);
    // SIGKILL as item 200, the AppKey, is written. The DevEUI is already on the modem, and the
    // report holds only the taken line.
    modems[0]->emulator.SetTrace([child](char direction, const bytes &frame) {
        if (direction == '<' && frame.size() > 5 && frame[3] == 0x05 && frame[5] == 200) ::kill(child->load(), SIGKILL);
    });
    const CliRun killed = RunLoraModem(Args(0, 1), [child](pid_t pid) { *child = pid; });
    EXPECT_EQ(killed.status, -1);
    EXPECT_EQ(Report(), (std::vector<Row>{Taken(0, DevEui(1))}));

    modems[0]->emulator.SetTrace({});
    // The rerun, without the trace, finishes unit 1 on the same modem. It adds the done line and
    // takes no new identity.
    const CliRun rerun = RunLoraModem(Args(0, 1));
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(rerun.out, modems[0]->pty.slavePath + ": done " + DevEui(1) + "\n");
    EXPECT_EQ(Report(), (std::vector<Row>{Taken(0, DevEui(1)), Outcome(0, DevEui(1), "")}));
    ExpectIdentity(0, 1);
}

// A run killed after it created the device on a v4 server: the rerun's create is answered with
// v4's 500, and only reading the device back shows that it is this unit's, to be completed.
TEST_F(ProvisionTest, AUnitLeftOnAV4ServerIsCompletedAfterItsDuplicateIsReadBack)
{
    const std::string token = "Bearer " + std::string(kToken);
    const auto real = V4ServerWithUnitOnesDevice(emu::TokenKind::AdminUser, "OTAA");
    AddModems(1);
    // The modem holds unit 1's DevEUI, the report holds its taken line from the killed run, and
    // the server holds its device.
    modems[0]->emulator.SetItem(197, Hex(DevEui(1)));
    folder.Write("report.csv", "time,port,about,firmware,dev_eui,result,reason\n2026-12-15T10:00:00Z," +
                                   modems[0]->pty.slavePath + "," + kAbout + ",," + DevEui(1) + ",failed,not finished\n");

    const CliRun run = RunLoraModem(Args(0, 1, {"--register", "--url", real->BaseUrl()}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Report(), (std::vector<Row>{Taken(0, DevEui(1)), Outcome(0, DevEui(1), "")}));
    ExpectIdentity(0, 1);
    std::vector<std::string> calls;
    // Keeps only the requests for single devices and leaves out the listings under /api/devices?.
    for (const emu::RecordedRequest &request : real->Requests())
        if (request.target.starts_with("/api/devices") && !request.target.starts_with("/api/devices?"))
            calls.push_back(request.method + " " + request.target);
    const std::string device = "/api/devices/" + Lower(DevEui(1));
    // The create is refused, then the device is read twice, its keys are read, set and read again,
    // and the device is read once more.
    EXPECT_EQ(calls, (std::vector<std::string>{"POST /api/devices", "GET " + device, "GET " + device,
                                               "GET " + device + "/keys", "POST " + device + "/keys",
                                               "GET " + device + "/keys", "GET " + device}));
    // The keys on the server are the unit's own.
    const NetServerAccess access{real->BaseUrl(), token, {}, {}, NetApi::V4};
    NetDeviceKeys keys;
    ASSERT_TRUE(ReadDeviceKeys(access, Lower(DevEui(1)), keys).ok);
    EXPECT_EQ(keys, (NetDeviceKeys{Lower(NwkKey(1)), Lower(AppKey(1))}));
}

// v4 answers the activation of a device without a session with 200 and null members: a unit whose
// run ended after its device was created is activated by the rerun, with the same identity.
TEST_F(ProvisionTest, AnAbpUnitLeftWithoutASessionOnAV4ServerIsActivatedByTheRerun)
{
    const std::string token = "Bearer " + std::string(kToken);
    // The same left device, but on an API-key server, with an ABP site file.
    const auto real = V4ServerWithUnitOnesDevice(emu::TokenKind::ApiKey, "ABP");
    // units.csv with a dev_addr column, which ABP needs.
    folder.Write("units.csv", "dev_eui,app_key,nwk_key,dev_addr,name\n" + DevEui(1) + "," + AppKey(1) + "," + NwkKey(1) +
                                  ",26011BD1,pump-1\n");
    AddModems(1);
    modems[0]->emulator.SetItem(197, Hex(DevEui(1)));
    folder.Write("report.csv", "time,port,about,firmware,dev_eui,result,reason\n2026-12-15T10:00:00Z," +
                                   modems[0]->pty.slavePath + "," + kAbout + ",," + DevEui(1) + ",failed,not finished\n");

    const CliRun run = RunLoraModem(Args(0, 1, {"--register", "--url", real->BaseUrl()}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Report(), (std::vector<Row>{Taken(0, DevEui(1)), Outcome(0, DevEui(1), "")}));
    const NetServerAccess access{real->BaseUrl(), token, {}, {}, NetApi::V4};
    std::optional<NetActivation> session;
    // The activation read back matches the session built from what the modem holds.
    ASSERT_TRUE(ReadActivation(access, Lower(DevEui(1)), session).ok);
    EXPECT_EQ(session, ActivationFromModem(Lower(DevEui(1)), "26011bd1", Lower(AppKey(1)), Lower(NwkKey(1))));
}

// A read-only key passes every read of the pre-flight and is refused the first write. Nothing was
// created, so nothing is said to stay on the server; the modem keeps its identity, and a rerun
// with a key that may write finishes that identity on that modem.
TEST_F(ProvisionTest, AReadOnlyKeyCreatesNothingAndTheRerunFinishesTheSameIdentity)
{
    // The server knows two tokens: the read-only key it was built with, and kToken as an API key.
    emu::NetServerEmulator real("Bearer read-only", {}, emu::TokenKind::ReadOnlyKey, emu::ApiVersion::V4);
    real.AddToken("Bearer " + std::string(kToken), emu::TokenKind::ApiKey);
    ASSERT_TRUE(real.Start());
    real.AddApplication(kApplication4);
    folder.Write("site.toml", "[lorawan]\nactivation = \"OTAA\"\nclass = \"C\"\n\n[netserver]\napi = \"v4\"\n"
                              "application_id = \"" + kApplication4 + "\"\ndevice_profile_id = \"" + kProfile + "\"\n");
    AddModems(1);
    ::setenv("LORA_MODEM_TOKEN", "read-only", 1);
    // The first run uses the read-only key (exported just above) and is refused at the create.
    const CliRun refused = RunLoraModem(Args(0, 1, {"--register", "--url", real.BaseUrl()}));
    EXPECT_EQ(refused.status, 1) << refused.err;
    const std::string refusal = "Creating device " + Lower(DevEui(1)) + " failed: " + real.BaseUrl() +
                                "/devices: the server answered 401: the token is not allowed to do this (read-only "
                                "key, another tenant's key, or a revoked token); nothing was created on the server; "
                                "not finished: the identity stays with this modem";
    EXPECT_NE(refused.err.find(refusal), std::string::npos) << refused.err;
    // Nothing was created, so no text says that a device stays on the server.
    EXPECT_EQ(refused.err.find("stays on the server"), std::string::npos) << refused.err;
    // The report carries the same refusal.
    EXPECT_NE(folder.Read("report.csv").find(refusal), std::string::npos);
    ExpectIdentity(0, 1);

    ::setenv("LORA_MODEM_TOKEN", kToken, 1);
    // The rerun with kToken finishes the same identity on the same modem.
    const CliRun rerun = RunLoraModem(Args(0, 1, {"--register", "--url", real.BaseUrl()}));
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(rerun.out, modems[0]->pty.slavePath + ": done " + DevEui(1) + "\n");
    ExpectIdentity(0, 1);
    EXPECT_EQ(folder.Read("report.csv").find(DevEui(2)), std::string::npos) << "a second identity was taken";
    const NetServerAccess access{real.BaseUrl(), "Bearer " + std::string(kToken), {}, {}, NetApi::V4};
    NetDeviceKeys keys;
    ASSERT_TRUE(ReadDeviceKeys(access, Lower(DevEui(1)), keys).ok);
    EXPECT_EQ(keys, (NetDeviceKeys{Lower(NwkKey(1)), Lower(AppKey(1))}));
}

TEST_F(ProvisionTest, AModemAlreadyDoneIsLeftAlone)
{
    AddModems(1);
    ASSERT_EQ(RunLoraModem(Args(0, 1)).status, 0);
    // ClearLog forgets the first run's frames, so the check below sees only the second run's.
    modems[0]->emulator.ClearLog();
    const CliRun again = RunLoraModem(Args(0, 1));
    EXPECT_EQ(again.status, 0) << again.err;
    // A modem already done prints nothing on stdout and is noted on stderr.
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find(modems[0]->pty.slavePath + ": already done " + DevEui(1) + "\n"), std::string::npos);
    // The second run added no line to the report.
    EXPECT_EQ(Report().size(), 2u);
    // No frame of the second run is a write, one with byte 3 equal to 0x05; reads are allowed.
    for (const bytes &frame : modems[0]->emulator.ReceivedFrames()) EXPECT_NE(frame.at(3), 0x05) << "a write";
}

// A signal that asks a station to stop, and how the station names it.
struct StopSignal {
    // The signal number sent to the station.
    int number;
    // How stderr and the report name the signal.
    const char *name;
};

std::ostream &operator<<(std::ostream &out, const StopSignal &c) { return out << c.name; }

class ProvisionStopTest : public ProvisionTest, public ::testing::WithParamInterface<StopSignal> {};

TEST_P(ProvisionStopTest, WithoutOnceAStationServesUntilAskedToStop)
{
    AddModems(1);
    auto child = std::make_shared<std::atomic<pid_t>>(0);
    // Starts at -1, so about-text reads before the last key write are not counted.
    auto aboutReads = std::make_shared<std::atomic<int>>(-1);
    // The second about-text read after the last key is written is the first look for the modem's
    // removal: the unit is done by then.
    modems[0]->emulator.SetTrace([child, aboutReads, signal = GetParam().number](char direction, const bytes &frame) {
        if (direction != '<' || frame.size() < 6) return;
        // The write of item 201, NwkKey, sets the count to 0. The second about-text read after it
        // sends the signal, once the unit is done.
        if (frame[3] == 0x05 && frame[5] == 201) *aboutReads = 0;
        else if (frame[3] != 0x05 && frame[5] == 4 && *aboutReads >= 0 && ++*aboutReads == 2)
            ::kill(child->load(), signal);
    });
    std::vector<std::string> args = Args(0, 1);
    // Without --once the station keeps serving after the unit, until the signal comes.
    std::erase(args, "--once");
    const CliRun run = RunLoraModem(args, [child](pid_t pid) { *child = pid; });
    // A stop while the station waits for the next modem exits 0, with the unit counted done.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, modems[0]->pty.slavePath + ": done " + DevEui(1) + "\n");
    EXPECT_TRUE(run.err.ends_with(modems[0]->pty.slavePath + ": stopped by " + GetParam().name +
                                  "\nlora-modem: 1 done, 0 failed\nlora-modem: identities: 1 done, 0 used up, 4 left\n"
                                  "lora-modem: warning: only 4 identities left in " + folder.Path("units.csv") + "\n"))
        << run.err;
    EXPECT_EQ(Report().size(), 2u);
}

// A signal that kill() has sent may wait for one of the station's threads to take it, and a busy
// machine may run the others first. The modem answers only once it is taken, so that the write
// it came during is the one the station stops after.
bool SignalPending(pid_t pid)
{
    // Reads the ShdPnd line of /proc/<pid>/status, the hex mask of signals pending for the whole
    // process. Any bit set means one is still waiting. No such file or line, as once the process
    // has ended, gives false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("ShdPnd:")) return std::stoull(line.substr(7), nullptr, 16) != 0;
    return false;
}

void WaitUntilTaken(pid_t pid)
{
    // Polls every millisecond until no signal is pending, giving up after 10 s.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (SignalPending(pid) && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_P(ProvisionStopTest, ASignalBetweenWritesRecordsTheUnitAndEndsTheRun)
{
    AddModems(1);
    auto child = std::make_shared<std::atomic<pid_t>>(0);
    modems[0]->emulator.SetTrace([child, signal = GetParam().number](char direction, const bytes &frame) {
        // Acts only on the write of item 197, the DevEUI.
        if (direction != '<' || frame.size() <= 5 || frame[3] != 0x05 || frame[5] != 197) return;
        ::kill(child->load(), signal);
        // Blocks the trace until the signal has been taken, and only then lets the modem answer.
        WaitUntilTaken(child->load());
    });
    const CliRun run = RunLoraModem(Args(0, 1), [child](pid_t pid) { *child = pid; });
    // A stop in the middle of a unit exits 1.
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<Row> rows = Report();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], Taken(0, DevEui(1)));
    // The outcome line's reason names the signal in the form StopSignal gives.
    EXPECT_NE(rows[1].at(5).find(std::string("stopped by ") + GetParam().name), std::string::npos) << rows[1].at(5);
    // Stderr lists the unit as failed, with its port and DevEUI.
    EXPECT_NE(run.err.find("lora-modem: failed: " + modems[0]->pty.slavePath + " " + DevEui(1) + ": "),
              std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Provision, ProvisionStopTest,
                         ::testing::Values(StopSignal{SIGINT, "Ctrl-C"}, StopSignal{SIGTERM, "SIGTERM"},
                                           StopSignal{SIGHUP, "SIGHUP"}));

TEST_F(ProvisionTest, OnDoneGetsTheUnitAndNoSecretAndItsFailureIsOnlyNoted)
{
    ::setenv("STATION_SECRET", "hush-hush", 1);
    AddModems(1);
    // The --on-done command writes its environment to label.env and exits 3.
    const std::string command = "env > '" + folder.Path("label.env") + "'; exit 3";
    const CliRun run = RunLoraModem(Args(0, 1, {"--on-done", command}));
    ::unsetenv("STATION_SECRET");
    // A failing --on-done leaves the run's status at 0 and the unit done; only the reason notes
    // the command's status.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, modems[0]->pty.slavePath + ": done " + DevEui(1) + "\n");
    EXPECT_EQ(Report(), (std::vector<Row>{Taken(0, DevEui(1)), {modems[0]->pty.slavePath, kAbout, "", DevEui(1), "done",
                                                                "--on-done ended with status 3"}}));
    std::set<std::string> lines;
    std::istringstream env(folder.Read("label.env"));
    for (std::string line; std::getline(env, line);) lines.insert(line);
    // The variables the command must see: the unit's identity, name, port and about text, and an
    // empty firmware, since no --firmware was given.
    const std::vector<std::string> variables = {"DEV_EUI=" + DevEui(1), "JOIN_EUI=70B3D57ED000ABCD", "NAME=pump-1",
                                                "PORT=" + modems[0]->pty.slavePath, "ABOUT=" + std::string(kAbout),
                                                "FIRMWARE="};
    for (const std::string &expected : variables)
        EXPECT_TRUE(lines.contains(expected)) << expected << "\n" << folder.Read("label.env");
    const std::string all = folder.Read("label.env");
    // None of the station's own environment reaches the command: not the planted secret, not the
    // token, not the names of those variables, and not XDG_CONFIG_HOME.
    for (const char *secret : {"hush-hush", "STATION_SECRET", kToken, "LORA_MODEM_TOKEN", "XDG_CONFIG_HOME"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    // Nor either of the unit's keys, compared without regard to case.
    for (const std::string &key : std::vector<std::string>{AppKey(1), NwkKey(1)}) EXPECT_EQ(Lower(all).find(Lower(key)), std::string::npos);
}

TEST_F(ProvisionTest, APortPathWithALineBreakStaysOneLine)
{
    AddModems(1);
    // A symlink to the pty whose name holds a newline, followed by text that looks like a done
    // line.
    const std::string link = folder.Path("adapter\nfake: done 0000000000000000");
    std::filesystem::create_symlink(modems[0]->pty.slavePath, link);
    modems[0]->pty.slavePath = link;
    const CliRun run = RunLoraModem(Args(0, 1));
    EXPECT_EQ(run.status, 0) << run.err;
    // Stdout prints the path with the newline as a space, so the fake text stays on the unit's one
    // line.
    EXPECT_EQ(run.out, folder.Path("adapter fake: done 0000000000000000") + ": done " + DevEui(1) + "\n");
}

TEST_F(ProvisionTest, AByteOrderMarkBeforeTheHeaderIsAccepted)
{
    // A UTF-8 byte order mark before the header.
    folder.Write("units.csv", "\xEF\xBB\xBF" + Units(1));
    AddModems(1);
    const CliRun run = RunLoraModem(Args(0, 1));
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectIdentity(0, 1);
}

TEST_F(ProvisionTest, NoIdentityLeftEndsTheWorkerAndTouchesNoUnit)
{
    // One identity for two modems.
    folder.Write("units.csv", Units(1));
    AddModems(2);
    const CliRun run = RunLoraModem(Args(0, 2));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Report().size(), 2u);
    // Which modem got unit 1 is not fixed. The other modem is the one that found no identity left.
    const size_t served = UnitOf(0) == 1 ? 0 : 1;
    EXPECT_NE(run.err.find("lora-modem: " + modems[1 - served]->pty.slavePath + ": no identities left\n"),
              std::string::npos)
        << run.err;
    // The modem that found none was given nothing.
    EXPECT_EQ(UnitOf(1 - served), 0);
}

// Bad input refused before any modem is touched: %F is the site file, %U units.csv, %H a
// firmware file whose second row is not hex, %D a folder, %Q a FIFO.
struct RefusalCase {
    const char *name;
    // The site file's text; empty keeps kSite.
    std::string site;
    // The text of units.csv; empty keeps Units(5).
    std::string units;
    std::vector<std::string> extra; // %H as above, %S the server's URL, %D a folder, %Q a FIFO
    // The whole expected stderr, with its marks.
    std::string err;
    // Runs after the files are written and before the run.
    std::function<void(ProvisionTest &)> arrange = {};
};

std::ostream &operator<<(std::ostream &out, const RefusalCase &c) { return out << c.name; }

class ProvisionRefusalTest : public ProvisionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ProvisionRefusalTest, ExitsTwoAndSendsNothing)
{
    AddModems(1);
    if (!GetParam().site.empty()) folder.Write("site.toml", GetParam().site);
    if (!GetParam().units.empty()) folder.Write("units.csv", GetParam().units);
    // bad.hex's first row is valid hex text; its second holds a G.
    const std::string badHex = folder.Write("bad.hex", ":0400000001020304F2\r\n:04000400010G0304EE\r\n");
    std::filesystem::create_directory(folder.Path("folder"));
    // The FIFO for the report case. Every test gets a fresh folder, so the name is free.
    ASSERT_EQ(::mkfifo(folder.Path("fifo").c_str(), 0600), 0);
    if (GetParam().arrange) GetParam().arrange(*this);
    std::vector<std::string> extra = GetParam().extra;
    // A mark in extra is replaced only where an argument is exactly that mark.
    std::ranges::replace(extra, std::string("%H"), badHex);
    std::ranges::replace(extra, std::string("%S"), server.BaseUrl());
    std::ranges::replace(extra, std::string("%D"), folder.Path("folder"));
    std::ranges::replace(extra, std::string("%Q"), folder.Path("fifo"));
    const CliRun run = RunLoraModem(Args(0, 1, extra));
    EXPECT_EQ(run.status, 2);
    std::string err = GetParam().err;
    // %S is filled first, then the marks that stand for files in the folder.
    for (auto at = err.find("%S"); at != std::string::npos; at = err.find("%S")) err.replace(at, 2, server.BaseUrl());
    for (const auto &[mark, name] : {std::pair<std::string, std::string>{"%F", "site.toml"}, {"%U", "units.csv"},
                                     {"%H", "bad.hex"}, {"%D", "folder"}, {"%Q", "fifo"}})
        for (auto at = err.find(mark); at != std::string::npos; at = err.find(mark))
            err.replace(at, 2, folder.Path(name));
    EXPECT_EQ(run.err, err);
    // No frame reached the modem: each refusal comes before any port is used.
    EXPECT_TRUE(modems[0]->emulator.ReceivedFrames().empty());
}

// The units.csv header without the name column.
const std::string kHeader = "dev_eui,app_key,nwk_key\n";
// The tail of every refusal of a report path.
const std::string kReportMustBe = "the report must be a regular file, or a new path in a writable folder\n";
// The tail of the refusals that come from reaching the server.
const std::string kCheckServer = "check the server's URL (--url or netserver/baseUrl), the API token (netserver/token or "
                                 "$LORA_MODEM_TOKEN) and application_id; no modem was touched\n";
// Unit 1's row for kHeader, newline included.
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
                    "dev_eui,app_key,nwk_key[,join_eui][,dev_addr][,name][,serial]\n"},
        RefusalCase{"Json", "", "", {"--json"}, "lora-modem: provision keeps its record in the report, not in --json\n"},
        RefusalCase{"FirmwareRowNotHex", "", "", {"--firmware", "%H"}, "lora-modem: %H: row 2 is not hex text\n"},
        RefusalCase{"RegisterWithoutApplication", "[lorawan]\nclass = \"C\"\n", "", {"--register"},
                    "lora-modem: %F: --register needs application_id and device_profile_id in [netserver]\n"},
        RefusalCase{"AbpWithoutDevAddr",
                    "[lorawan]\nactivation = \"ABP\"\n[netserver]\napplication_id = 7\ndevice_profile_id = \"" +
                        std::string(kProfile) + "\"\n",
                    "", {"--register"}, "lora-modem: %U:2: ABP needs dev_addr\n"},
        RefusalCase{"DuplicateName", "",
                    "dev_eui,app_key,nwk_key,name\n" + DevEui(1) + "," + AppKey(1) + "," + NwkKey(1) + ",pump\n" +
                        DevEui(2) + "," + AppKey(2) + "," + NwkKey(2) + ",pump\n",
                    {}, "lora-modem: %U:3: name pump is already on line 2\n"},
        RefusalCase{"NoIdentity", "", "dev_eui,app_key,nwk_key\n\n", {}, "lora-modem: %U: holds no identity\n"},
        RefusalCase{"ReportIsDevNull", "", "", {"--report", "/dev/null"},
                    "lora-modem: /dev/null: not a regular file; " + kReportMustBe},
        RefusalCase{"ReportIsAFifo", "", "", {"--report", "%Q"}, "lora-modem: %Q: not a regular file; " + kReportMustBe},
        RefusalCase{"ReportIsAFolder", "", "", {"--report", "%D"}, "lora-modem: %D: Is a directory; " + kReportMustBe},
        RefusalCase{"ServerDown", "", "", {"--register", "--url", "%S"},
                    "lora-modem: --register: Listing the devices of application 7 failed: "
                    "%S/devices?limit=1&applicationID=7: Connection refused; " +
                        kCheckServer,
                    [](ProvisionTest &test) { test.server.Stop(); }},
        RefusalCase{"WrongToken", "", "", {"--register", "--url", "%S"},
                    "lora-modem: --register: Listing the devices of application 7 failed: "
                    "%S/devices?limit=1&applicationID=7: the server answered 401: "
                    "authentication failed: invalid token; " + kCheckServer,
                    [](ProvisionTest &) { ::setenv("LORA_MODEM_TOKEN", "stale", 1); }},
        RefusalCase{"UnknownApplication",
                    "[lorawan]\nclass = \"C\"\n[netserver]\napplication_id = 8\ndevice_profile_id = \"" +
                        std::string(kProfile) + "\"\n",
                    "", {"--register", "--url", "%S"},
                    "lora-modem: ChirpStack v3 found at %S\n"
                    "lora-modem: --register: Reading application 8 failed: %S/applications/8: the server answered "
                    "404: object does not exist; application_id in [netserver] must name an application the token may "
                    "use; no modem was touched\n"},
        RefusalCase{"UnknownDeviceProfile",
                    "[lorawan]\nclass = \"C\"\n[netserver]\napplication_id = 7\ndevice_profile_id = "
                    "\"00000000-0000-4000-8000-00000000000f\"\n",
                    "", {"--register", "--url", "%S"},
                    "lora-modem: ChirpStack v3 found at %S\n"
                    "lora-modem: --register: Reading device profile 00000000-0000-4000-8000-00000000000f failed: "
                    "%S/device-profiles/00000000-0000-4000-8000-00000000000f: the server answered 404: object does "
                    "not exist; device_profile_id in [netserver] must "
                    "name a device profile the token may use; no modem was touched\n"}));

// The report as the ledger of a running station: cases where a mistake on the floor or a
// failing disk once made it hand an identity out twice or become unreadable. In texts %P is the
// port, %R the report, and %1.. %3 the DevEUIs of units 1 to 3.
struct LedgerCase {
    // Lets gtest name the case.
    const char *name;
    std::string report = {};                                // before the run; empty: none
    int holds = 0;                                          // the unit whose DevEUI the modem holds first, 0 none
    bool otherKeys = false;                                 // ... with keys of no unit
    std::function<void(ProvisionTest &)> atFirstWrite = {}; // as the modem receives its first write
    bool once = true;
    off_t fileLimit = 0; // how large a file the station may write (0: no bound)
    int status = 0;
    std::string out = {};
    std::string err = {};      // a part of stderr
    std::string rows = {};     // the report's records without header and times, a line each, fields joined by |
    std::string heldRows = {}; // the same of the file the station held open, when it is no longer the report
    bool headerless = false;   // the report is left without its header (emptied under the station)
    int holdsAfter = 0;        // the unit the modem holds after the run
    bool written = true;       // whether the modem received a write
    bool commaInPort = false;  // the port's path holds a comma, which the report quotes
};

std::ostream &operator<<(std::ostream &out, const LedgerCase &c) { return out << c.name; }

class ProvisionLedgerTest : public ProvisionTest, public ::testing::WithParamInterface<LedgerCase> {
public:
    // Replaces each mark with its value, each search going on past the value just inserted. %P is
    // the port, %R the report path, and %1 to %3 the DevEUIs of units 1 to 3.
    std::string Marked(std::string text)
    {
        const std::pair<std::string, std::string> marks[] = {{"%P", modems[0]->pty.slavePath},
                                                             {"%R", folder.Path("report.csv")},
                                                             {"%1", DevEui(1)},
                                                             {"%2", DevEui(2)},
                                                             {"%3", DevEui(3)}};
        for (const auto &[mark, value] : marks)
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
                text.replace(at, mark.size(), value);
        return text;
    }

    // A file's records read by an ordinary CSV reader, each checked for its time and given
    // without it; header says whether the file must begin with the report's header.
    std::string Rows(const std::string &name, bool header = true)
    {
        // Parses with ReadCsv, which handles quotes, unlike Report(). A file that does not parse
        // fails the test and gives no rows.
        const auto records = ReadCsv(folder.Read(name));
        EXPECT_TRUE(records) << name << " is no CSV:\n" << folder.Read(name);
        if (!records) return {};
        std::string rows;
        for (size_t i = 0; i < records->size(); ++i) {
            const std::vector<std::string> &record = (*records)[i];
            if (header && i == 0) {
                EXPECT_EQ(record, (std::vector<std::string>{"time", "port", "about", "firmware", "dev_eui", "result",
                                                            "reason"}));
                continue;
            }
            EXPECT_EQ(record.size(), 7u) << name;
            EXPECT_TRUE(std::regex_match(record.at(0), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << name;
            // Joins fields 1 to 6 with |, with a newline after the reason. A record of a time, %P,
            // LM-485 v1.4, "", %1, failed and not finished gives kTaken1 once marked.
            for (size_t field = 1; field < record.size(); ++field) rows += record[field] + (field < 6 ? "|" : "\n");
        }
        return rows;
    }

    // True when the first modem received any write, a frame whose byte 3 is 0x05.
    bool Written()
    {
        const auto frames = modems[0]->emulator.ReceivedFrames();
        return std::ranges::any_of(frames, [](const bytes &frame) { return frame.size() > 3 && frame[3] == 0x05; });
    }
};

TEST_P(ProvisionLedgerTest, NeverHandsAnIdentityOutTwiceAndStaysCsv)
{
    const LedgerCase &c = GetParam();
    AddModems(1);
    // The report as the case leaves it before the run, with its marks filled in.
    if (!c.report.empty()) folder.Write("report.csv", Marked(c.report));
    // Plants an identity on the modem as a finished unit would hold it. otherKeys puts in 16 bytes
    // of 0xCC and of 0xDD instead, keys of no unit.
    if (c.holds > 0) {
        emu::ModemEmulator &modem = modems[0]->emulator;
        modem.SetItem(197, Hex(DevEui(c.holds)));
        modem.SetItem(200, Hex(c.otherKeys ? std::string(32, 'C') : AppKey(c.holds)));
        modem.SetItem(201, Hex(c.otherKeys ? std::string(32, 'D') : NwkKey(c.holds)));
        modem.SetItem(195, bytes{2});
    }
    if (!c.heldRows.empty()) {
        // held.csv is a hard link to the report, so it keeps naming the file the station opened
        // after report.csv is moved, deleted or replaced.
        ASSERT_EQ(::link(folder.Path("report.csv").c_str(), folder.Path("held.csv").c_str()), 0);
    }
    if (c.atFirstWrite) {
        // The act runs only once, on the first write frame, whatever writes follow.
        auto once = std::make_shared<std::once_flag>();
        modems[0]->emulator.SetTrace([this, once, act = c.atFirstWrite](char direction, const bytes &frame) {
            if (direction == '<' && frame.size() > 5 && frame[3] == 0x05) std::call_once(*once, [&] { act(*this); });
        });
    }
    if (c.commaInPort) {
        // A port path holding a comma, which the report must quote.
        const std::string link = folder.Path("adapter,1");
        std::filesystem::create_symlink(modems[0]->pty.slavePath, link);
        modems[0]->pty.slavePath = link;
    }
    std::vector<std::string> args = Args(0, 1);
    // Without --once the station keeps serving, so it is still running after the report is changed
    // under it.
    if (!c.once) std::erase(args, "--once");

    // Keeps the current file-size limit, to restore it after the run.
    rlimit unbounded{};
    ::getrlimit(RLIMIT_FSIZE, &unbounded);
    if (c.fileLimit > 0) {
        // The child inherits both: a write past the bound fails as on a full disk.
        ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays, so the saved limit can be set back
        // without privilege.
        const rlimit bound{static_cast<rlim_t>(c.fileLimit), unbounded.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &bound);
    }
    // After the run the limit is restored and SIGXFSZ gets its default action back, so later tests
    // write freely.
    const CliRun run = RunLoraModem(args);
    ::setrlimit(RLIMIT_FSIZE, &unbounded);
    ::signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, Marked(c.out));
    // err is a part of stderr; an empty one matches any stderr.
    EXPECT_NE(run.err.find(Marked(c.err)), std::string::npos) << run.err;
    // A refused run (status 2) is not checked for rows. Otherwise the report is read when rows are
    // expected or when the file exists.
    if (c.status != 2 && (!c.rows.empty() || std::filesystem::exists(folder.Path("report.csv")))) {
        // headerless cases are read without requiring the header.
        EXPECT_EQ(Rows("report.csv", !c.headerless), Marked(c.rows)) << run.err;
    }
    if (!c.heldRows.empty()) {
        EXPECT_EQ(Rows("held.csv"), Marked(c.heldRows));
    }
    // holdsAfter 0 means the modem holds no unit's DevEUI after the run.
    EXPECT_EQ(UnitOf(0), c.holdsAfter);
    if (c.holdsAfter > 0 && !c.otherKeys) ExpectIdentity(0, c.holdsAfter);
    EXPECT_EQ(Written(), c.written);
}

const std::string kReport = "time,port,about,firmware,dev_eui,result,reason\n";
// A report line from an earlier run on another port, with a fixed time.
std::string Line(const std::string &devEui, const std::string &result, const std::string &reason = "")
{
    return "2026-01-01T00:00:00Z,/dev/ttyUSB9,LM-485 v1.4,," + devEui + "," + result + "," + reason + "\n";
}
// How Rows renders the first three fields of a Line: its port, about text and empty firmware, with
// the DevEUI to follow.
const std::string kEarlier = "/dev/ttyUSB9|LM-485 v1.4||";
// Unit 1's taken row on this modem, as Rows renders it.
const std::string kTaken1 = "%P|LM-485 v1.4||%1|failed|not finished\n";
// Unit 1's done row on this modem, as Rows renders it.
const std::string kDone1 = "%P|LM-485 v1.4||%1|done|\n";
// The message for every case whose report changes under the running station.
const std::string kReplacedText = "lora-modem: the report %R was moved, deleted, emptied or replaced while the station "
                                  "ran; no identity was handed out after that, and the units under way were recorded "
                                  "in the file it had open\n";

// Renames the report while the station has it open.
void MoveReport(ProvisionTest &test)
{
    std::filesystem::rename(test.folder.Path("report.csv"), test.folder.Path("moved.csv"));
}

// In LowerCaseAndSeparatedDevEuisAreUsed, units 1 and 2 appear in other spellings and both count
// as used, so unit 3 is taken. In ReportEmptied the same file is truncated, so the done line lands
// in report.csv with no header. The AShortWrite cases limit files to the header plus fewer bytes
// than the taken line needs, so that line is cut back, the report keeps only its header, and the
// modem gets no write.
INSTANTIATE_TEST_SUITE_P(
    Provision, ProvisionLedgerTest,
    ::testing::Values(
        LedgerCase{.name = "LowerCaseAndSeparatedDevEuisAreUsed",
                   .report = kReport + Line("70b3d57ed0000001", "done") + Line("70-b3-d5-7e-d0-00-00-02", "failed", "x"),
                   .out = "%P: done %3\n",
                   .rows = kEarlier + "70b3d57ed0000001|done|\n" + kEarlier + "70-b3-d5-7e-d0-00-00-02|failed|x\n" +
                           "%P|LM-485 v1.4||%3|failed|not finished\n%P|LM-485 v1.4||%3|done|\n",
                   .holdsAfter = 3},
        LedgerCase{.name = "AModemDoneInLowerCaseIsLeftAlone",
                   .report = kReport + Line("70b3d57ed0000001", "done"),
                   .holds = 1,
                   .err = "%P: already done %1\n",
                   .rows = kEarlier + "70b3d57ed0000001|done|\n",
                   .holdsAfter = 1,
                   .written = false},
        LedgerCase{.name = "ADoneDevEuiWithOtherKeysIsNotDone",
                   .report = kReport + Line(DevEui(1), "done"),
                   .holds = 1,
                   .otherKeys = true,
                   .status = 1,
                   .out = "%P: FAILED holds DevEUI %1 of a provisioned unit but not its keys\n",
                   .rows = kEarlier + "%1|done|\n",
                   .holdsAfter = 1,
                   .written = false},
        LedgerCase{.name = "AReportWithoutItsHeaderIsRefused",
                   .report = Line(DevEui(1), "done"),
                   .status = 2,
                   .err = "lora-modem: %R: not a provisioning report: its first line must be "
                          "time,port,about,firmware,dev_eui,result,reason\n",
                   .written = false},
        LedgerCase{.name = "ALastLineCutShortIsDropped",
                   .report = kReport + Line(DevEui(1), "done") + "2026-01-01T00:00:00Z,\"/dev/tty,9\",LM,,",
                   .out = "%P: done %2\n",
                   .err = "lora-modem: %R: its last line was cut short and is dropped: "
                          "2026-01-01T00:00:00Z,\"/dev/tty,9\",LM,,\n",
                   .rows = kEarlier + "%1|done|\n%P|LM-485 v1.4||%2|failed|not finished\n%P|LM-485 v1.4||%2|done|\n",
                   .holdsAfter = 2},
        LedgerCase{.name = "AWholeLastLineWithoutItsNewlineIsKept",
                   .report = kReport + Line(DevEui(1), "done").substr(0, Line(DevEui(1), "done").size() - 1),
                   .out = "%P: done %2\n",
                   .rows = kEarlier + "%1|done|\n%P|LM-485 v1.4||%2|failed|not finished\n%P|LM-485 v1.4||%2|done|\n",
                   .holdsAfter = 2},
        LedgerCase{.name = "ReportMoved",
                   .report = kReport,
                   .atFirstWrite = MoveReport,
                   .once = false,
                   .status = 1,
                   .out = "%P: done %1\n",
                   .err = kReplacedText,
                   .heldRows = kTaken1 + kDone1,
                   .holdsAfter = 1},
        LedgerCase{.name = "ReportDeleted",
                   .report = kReport,
                   .atFirstWrite = [](ProvisionTest &test) { std::filesystem::remove(test.folder.Path("report.csv")); },
                   .once = false,
                   .status = 1,
                   .out = "%P: done %1\n",
                   .err = kReplacedText,
                   .heldRows = kTaken1 + kDone1,
                   .holdsAfter = 1},
        LedgerCase{.name = "ReportReplacedByACopy",
                   .report = kReport,
                   .atFirstWrite =
                       [](ProvisionTest &test) {
                           // At the first write the report already holds the taken line, and the
                           // copy keeps it.
                           test.folder.Write("copy.csv", test.folder.Read("report.csv"));
                           // rename puts the copy under report.csv in one step. The station's open
                           // file then has only held.csv as a name, and the done line goes there.
                           std::filesystem::rename(test.folder.Path("copy.csv"), test.folder.Path("report.csv"));
                       },
                   .once = false,
                   .status = 1,
                   .out = "%P: done %1\n",
                   .err = kReplacedText,
                   .rows = kTaken1,
                   .heldRows = kTaken1 + kDone1,
                   .holdsAfter = 1},
        LedgerCase{.name = "ReportEmptied",
                   .report = kReport,
                   .atFirstWrite = [](ProvisionTest &test) { std::filesystem::resize_file(test.folder.Path("report.csv"), 0); },
                   .once = false,
                   .status = 1,
                   .out = "%P: done %1\n",
                   .err = kReplacedText,
                   .rows = kDone1,
                   .headerless = true,
                   .holdsAfter = 1},
        LedgerCase{.name = "AShortWriteIsCutBack",
                   .report = kReport,
                   .fileLimit = static_cast<off_t>(kReport.size() + 30),
                   .status = 1,
                   .err = ": stopped: %R: File too large\n",
                   .rows = "",
                   .written = false},
        LedgerCase{.name = "AShortWriteInsideQuotesIsCutBack",
                   .report = kReport,
                   .fileLimit = static_cast<off_t>(kReport.size() + 40),
                   .status = 1,
                   .err = ": stopped: %R: File too large\n",
                   .rows = "",
                   .written = false,
                   .commaInPort = true}));

// A line that fails part-way and cannot be cut back leaves the report ending in a broken line:
// the station says so and stops, and writes nothing more that could be glued to it. The report
// is a file sealed against shrinking, which refuses the cut back as a failing disk would.
TEST_F(ProvisionTest, AShortWriteThatCannotBeCutBackStopsTheStation)
{
    AddModems(1);
    // An in-memory file that can be sealed. It is filled with the header and then sealed against
    // shrinking, so truncating it fails with EPERM, the "Operation not permitted" below.
    const int sealed = ::memfd_create("report.csv", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(sealed, 0);
    ASSERT_EQ(::write(sealed, kReport.data(), kReport.size()), static_cast<ssize_t>(kReport.size()));
    ASSERT_EQ(::fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    // report.csv is a symlink to this process's descriptor for that file, so the station opens the
    // same sealed file by its path. MFD_CLOEXEC keeps the descriptor itself from being inherited.
    std::filesystem::create_symlink("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(sealed),
                                    folder.Path("report.csv"));
    // The header plus 30 bytes. The taken line is longer than that, so its write stops part-way.
    const off_t part = 30;

    rlimit unbounded{};
    ::getrlimit(RLIMIT_FSIZE, &unbounded);
    ::signal(SIGXFSZ, SIG_IGN);
    // Lowers only the soft limit, as in the ledger test, with SIGXFSZ ignored so that the write
    // fails instead of the process being killed.
    const rlimit bound{static_cast<rlim_t>(kReport.size()) + part, unbounded.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &bound);
    const CliRun run = RunLoraModem(Args(0, 1));
    ::setrlimit(RLIMIT_FSIZE, &unbounded);
    ::signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(run.status, 1) << run.err;
    // The station stopped before any unit finished.
    EXPECT_EQ(run.out, "");
    const std::string report = folder.Path("report.csv");
    EXPECT_NE(run.err.find(": stopped: " + report + ": File too large; what was written of the line could not be cut "
                           "back (Operation not permitted), so its last line is broken: delete that line before the "
                           "report is used again\n"),
              std::string::npos)
        << run.err;
    const std::string text = folder.Read("report.csv");
    // The file ends at the limit: the broken partial line, with nothing written after it.
    EXPECT_EQ(text.size(), kReport.size() + part) << "nothing written after the broken line";
    // The partial line begins with the first digits of its time.
    EXPECT_TRUE(text.starts_with(kReport + "20")) << text;
    // No identity reached the modem, since the taken line had to be recorded first.
    EXPECT_EQ(UnitOf(0), 0);
    EXPECT_FALSE(std::ranges::any_of(modems[0]->emulator.ReceivedFrames(),
                                     [](const bytes &frame) { return frame.size() > 3 && frame[3] == 0x05; }))
        << "no write reached the modem";
    ::close(sealed);
}

TEST_F(ProvisionTest, AUnitFailingAfterItsDeviceWasCreatedTakesTheDeviceOffTheServer)
{
    AddModems(1);
    // Has the next POST to a /keys target answered with 500: the device is created, but its keys
    // are not set.
    server.FailNext("POST", "/keys", 500);
    const CliRun run = RunLoraModem(Args(0, 1, RegisterArgs()));
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string devEui = Lower(DevEui(1));
    const std::string reason = "Setting the keys of device " + devEui + " failed: " + server.BaseUrl() + "/devices/" +
                               devEui + "/keys: the server answered 500: emulated failure; removed from the server";
    EXPECT_EQ(run.out, modems[0]->pty.slavePath + ": FAILED " + DevEui(1) + ": " + reason + "\n");
    const NetServerAccess access{server.BaseUrl(), kToken, {}};
    NetDevice device;
    // After the failure the device is gone from the server.
    EXPECT_FALSE(ReadDevice(access, devEui, device).ok);
    const auto records = ReadCsv(folder.Read("report.csv"));
    ASSERT_TRUE(records);
    // Column 6 of the last record, as ReadCsv reads it, is that reason.
    EXPECT_EQ(records->back().at(6), reason);
}

// A station killed at a request to a slow server, then run again to its end: after each rerun no
// DevEUI is in two modems, every device on the server is accounted for in the report, and every
// line of the report reads as CSV.
class ProvisionKillTest : public ProvisionTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ProvisionKillTest, ARerunLeavesNoTwinAndNoOrphan)
{
    AddModems(2);
    // Long enough that the kill lands while a request is on its way.
    server.SetDelay(150);
    // Filled in by RunLoraModem's callback; 0 until the child starts.
    auto child = std::make_shared<std::atomic<pid_t>>(0);
    std::atomic<bool> running = true;
    // Waits until the child's pid is known and the server has seen GetParam() requests, then sends
    // SIGKILL. running ends the loop when the run finishes first, and then no kill is sent.
    std::thread killer([&] {
        while (running && (child->load() == 0 || server.Requests().size() < GetParam()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (running) ::kill(child->load(), SIGKILL);
    });
    // The killed run's result is ignored; only the rerun is checked.
    RunLoraModem(Args(0, 2, RegisterArgs()), [child](pid_t pid) { *child = pid; });
    running = false;
    killer.join();

    // The rerun has no delay and must finish both units.
    server.SetDelay(0);
    const CliRun rerun = RunLoraModem(Args(0, 2, RegisterArgs()));
    EXPECT_EQ(rerun.status, 0) << rerun.err << folder.Read("report.csv");

    EXPECT_NE(UnitOf(0), 0);
    EXPECT_NE(UnitOf(1), 0);
    // Lists application 7's devices for the audit.
    NetServerAccess access{server.BaseUrl(), kToken, {}, "7"};
    NetDeviceListing listing;
    ASSERT_TRUE(ListDevices(access, listing).ok);
    // AuditStation weighs the report against the DevEUIs the two modems hold and the devices on
    // the server.
    const StationAudit audit = AuditStation(folder.Read("report.csv"),
                                            {modems[0]->emulator.Item(197), modems[1]->emulator.Item(197)},
                                            listing.devEuis);
    EXPECT_TRUE(audit.Holds()) << audit.Describe() << "\n" << folder.Read("report.csv");
}

// The kill comes after 4, 5, 6, 7, 8 or 10 requests, which lands it at different steps of the
// units.
INSTANTIATE_TEST_SUITE_P(Provision, ProvisionKillTest, ::testing::Values(4u, 5u, 6u, 7u, 8u, 10u));

} // namespace

namespace {

// A station's adapter is pulled, while the station waits for the next modem or in the middle of
// a unit, and comes back under its old kernel name or a new one; the station is given the
// adapter's kernel name or its stable name.
struct StationReplugCase {
    // Lets gtest name the case.
    const char *name;
    // True: the adapter goes in the middle of unit 1. False: it goes after that unit is done,
    // while the station waits for the next modem.
    bool duringUnit;
    const char *backAs;  // the kernel name it comes back under
    // The station is given the adapter's stable path rather than its kernel path.
    bool stableNameGiven;
};

std::ostream &operator<<(std::ostream &out, const StationReplugCase &c) { return out << c.name; }

class ProvisionReplugTest : public ProvisionTest, public ::testing::WithParamInterface<StationReplugCase> {
protected:
    // An adapter with its modem; the modem of a unit the loss interrupted keeps what it was given.
    struct Plugged {
        // adapter is declared before modem, so it exists when the modem's initializer takes its
        // Master().
        Plugged(const std::string &folder, const char *kernelName) : adapter(folder, kernelName, kId), modem(adapter.Master())
        {
        }
        PluggableAdapter adapter;
        emu::ModemEmulator modem;
    };

    // The stable id every Plugged adapter shares, so a replugged adapter comes back under the same
    // stable name.
    static constexpr const char *kId = "usb-Emu_RS485_A1B2C3-if00-port0";

    // Creates a new adapter and modem under kernelName in folder/dev. With sameModem, every
    // non-empty item from 0 to 255 is copied before Start, so the replugged modem holds what the
    // interrupted unit was given; nullptr gives a fresh modem.
    std::unique_ptr<Plugged> Plug(const char *kernelName, const emu::ModemEmulator *sameModem)
    {
        auto plugged = std::make_unique<Plugged>(folder.Path("dev"), kernelName);
        plugged->modem.SetAboutText(kAbout);
        if (sameModem)
            for (int item = 0; item < 256; ++item)
                if (const bytes value = sameModem->Item(static_cast<uint8_t>(item)); !value.empty())
                    plugged->modem.SetItem(static_cast<uint8_t>(item), value);
        plugged->modem.Start();
        return plugged;
    }
};

TEST_P(ProvisionReplugTest, WaitsForTheSameAdapterAndServesTheNextModem)
{
    const StationReplugCase &c = GetParam();
    std::unique_ptr<Plugged> first = Plug("ttyUSB0", nullptr);
    std::unique_ptr<Plugged> second;
    // The port the station watches: the first adapter's stable name or its kernel name.
    const std::string port = c.stableNameGiven ? first->adapter.StablePath() : first->adapter.KernelPath();
    if (c.duringUnit) {
        // The adapter goes as the modem takes the write of the AppKey: the DevEUI is written.
        first->modem.SetTrace([&first](char direction, const bytes &frame) {
            // Unplugs as item 200 is written; the DevEUI is already on the modem.
            if (direction == '<' && frame.size() > 5 && frame[3] == 0x05 && frame[5] == 200) first->adapter.Unplug();
        });
    }
    // Built by hand with no --once, so the station keeps serving. The patient answer wait is added
    // here because Args, which would add it, is not used.
    const std::vector<std::string> args = {"provision", "--config", folder.Path("site.toml"), "--ids", folder.Path("units.csv"),
                                           "--report", folder.Path("report.csv"), "--port", port, "--answer-wait",
                                           std::to_string(kPatientAnswerWaitMs)};
    pid_t pid = 0;
    bool pulled = c.duringUnit; // by the modem's trace, in the middle of the unit
    const std::string gone = port + ": adapter gone\n";
    // The last done line expected: unit 1 resumed on the replugged modem, or unit 2 served after
    // an idle unplug.
    const std::string lastDone = port + ": done " + DevEui(c.duringUnit ? 1 : 2) + "\n";
    // The third callback sees stdout and stderr so far and drives the test from them.
    const CliRun run = RunLoraModemSeen(args, [&pid](pid_t started) { pid = started; }, [&](const CliRun &soFar) {
        // Idle cases: once unit 1 is done, the modem stops and the adapter goes.
        if (!pulled && soFar.out.find(port + ": done " + DevEui(1)) != std::string::npos) {
            pulled = true;
            first->modem.Stop();
            first->adapter.Unplug();
        }
        // Plugs the next adapter once the station reports the adapter gone. It carries the first
        // modem's items only for an interrupted unit.
        if (!second && soFar.err.find(gone) != std::string::npos)
            second = Plug(c.backAs, c.duringUnit ? &first->modem : nullptr);
        // After the last expected done line, stops the station with SIGTERM.
        if (second && soFar.out.find(lastDone) != std::string::npos) ::kill(pid, SIGTERM);
    });
    // The interrupted cases exit 1 and the idle ones 0.
    EXPECT_EQ(run.status, c.duringUnit ? 1 : 0) << run.err;
    ASSERT_NE(second, nullptr) << run.err;
    EXPECT_NE(run.out.find(lastDone), std::string::npos) << run.out;
    // Never a second identity for the interrupted unit: the resume rule finishes it.
    EXPECT_EQ(run.out.find(DevEui(c.duringUnit ? 2 : 3)), std::string::npos) << run.out;
    const std::vector<Row> rows = Report();
    ASSERT_FALSE(rows.empty());
    // The report's last line is the done line of the unit the second modem ends with.
    EXPECT_EQ(rows.back(), (Row{port, kAbout, "", DevEui(c.duringUnit ? 1 : 2), "done", ""}));
    // The replugged modem holds that unit's DevEUI.
    EXPECT_EQ(second->modem.Item(197), Hex(DevEui(c.duringUnit ? 1 : 2)));
}

// IdleBackUnderTheSameName reuses ttyUSB0, while the others come back as ttyUSB1, with the station
// given either the kernel name or the stable one.
INSTANTIATE_TEST_SUITE_P(
    Provision, ProvisionReplugTest,
    ::testing::Values(StationReplugCase{"IdleBackUnderANewName", false, "ttyUSB1", false},
                      StationReplugCase{"IdleBackUnderTheSameName", false, "ttyUSB0", false},
                      StationReplugCase{"IdleStableNameGiven", false, "ttyUSB1", true},
                      StationReplugCase{"UnitBackUnderANewName", true, "ttyUSB1", false},
                      StationReplugCase{"UnitStableNameGiven", true, "ttyUSB1", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
