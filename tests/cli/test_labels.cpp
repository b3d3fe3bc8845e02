// provision --labels: each unit done gets its QR label as SVG and ZPL; the code reads back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <set>

#include "emulator/modememulator.h"
#include "emulator/netserver/netserveremulator.h"
#include "tests/cli/clirun.h"
#include "tests/cli/unitidentities.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/tempfolder.h"

namespace {

// Set in LORA_MODEM_TOKEN and given to the server emulator, so that runs with --register
// authenticate.
constexpr const char *kToken = "station-token";
constexpr const char *kProfile = "6b7e8f60-2b4c-4d3e-9f10-1a2b3c4d5e6f";
// The emulated modem's JoinEUI, which a unit without its own keeps.
constexpr const char *kModemJoinEui = "70B3D57ED000ABCD";
const std::string kSite = "[lorawan]\nactivation = \"OTAA\"\n\n[netserver]\napi = \"v3\"\napplication_id = 7\n"
                          "device_profile_id = \"" + std::string(kProfile) + "\"\n\n[label]\nprofile_id = \"00a1B2c3\"\n";

// The first three fields of a units.csv row for a unit: DevEUI, AppKey and NwkKey, joined by
// commas.
std::string Keys(int unit)
{
    return DevEui(unit) + "," + AppKey(unit) + "," + NwkKey(unit);
}

// A modem emulator on the master side of its own pseudo-terminal, whose slave path is passed to
// provision; pty is declared first so it exists when the emulator takes its master.
struct Modem {
    Modem() { emulator.Start(); }
    PtyPair pty;
    emu::ModemEmulator emulator{pty.master};
};

class LabelsTest : public ::testing::Test {
public:
    // Each test starts with two units and a site file; cases that need others overwrite them
    // before running.
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        server.AddApplication("7");
        ::setenv("LORA_MODEM_TOKEN", kToken, 1);
        ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
        folder.Write("site.toml", kSite);
        folder.Write("units.csv", "dev_eui,app_key,nwk_key,name\n" + Keys(1) + ",pump-1\n" + Keys(2) + ",pump-2\n");
    }

    // Adds modems until there are count of them; a smaller count removes none.
    void AddModems(size_t count)
    {
        while (modems.size() < count) modems.push_back(std::make_unique<Modem>());
    }

    std::vector<std::string> Args(const std::vector<std::string> &extra = {})
    {
        // Each modem adds its own --port; the --labels value is exactly LabelsDir(), which
        // LabelRefusalTest looks up to replace.
        std::vector<std::string> args = {"provision", "--config", folder.Path("site.toml"), "--ids",
                                         folder.Path("units.csv"), "--once", "--report", folder.Path("report.csv"),
                                         "--answer-wait", std::to_string(kPatientAnswerWaitMs), "--labels",
                                         LabelsDir()};
        for (const auto &modem : modems) args.insert(args.end(), {"--port", modem->pty.slavePath});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // TempFolder gives its folder only through Path, so the folder is taken as the parent of a
    // path inside it.
    std::string LabelsDir() const { return std::filesystem::path(labels.Path("x")).parent_path().string(); }

    // What a phone's reader makes of the SVG label: rendered to a picture, then scanned.
    std::string Decoded(const std::string &svgName)
    {
        // The picture goes into the work folder, not the labels folder, so labels.Names() lists
        // only what provision wrote.
        const std::string picture = folder.Path(svgName + ".png");
        const CliRun render = RunProgram("/usr/bin/rsvg-convert", {"--output", picture, labels.Path(svgName)});
        EXPECT_EQ(render.status, 0) << render.err;
        // The tests compare the result with the expected code plus a trailing newline, as the
        // scanner prints it.
        const CliRun scan = RunProgram("/usr/bin/zbarimg", {"--quiet", "--raw", picture});
        EXPECT_EQ(scan.status, 0) << scan.err;
        return scan.out;
    }

    TempFolder folder;
    TempFolder labels;
    emu::NetServerEmulator server{kToken, {}};
    std::vector<std::unique_ptr<Modem>> modems;
};

// Reads a case's expected ZPL byte for byte from LABEL_GOLDEN_DIR; a missing file fails the test
// and yields an empty string.
std::string Golden(const std::string &name)
{
    std::ifstream file(std::string(LABEL_GOLDEN_DIR) + "/" + name + ".zpl", std::ios::binary);
    EXPECT_TRUE(file) << name;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The text lines of an SVG label, in order.
std::vector<std::string> SvgLines(const std::string &svg)
{
    std::vector<std::string> lines;
    // Captures the text between <text ...> and </text>; an element holding a nested tag would not
    // match.
    const std::regex text("<text [^>]*>([^<]*)</text>");
    for (auto match = std::sregex_iterator(svg.begin(), svg.end(), text); match != std::sregex_iterator(); ++match)
        lines.push_back((*match)[1]);
    return lines;
}

// One unit's label: %K stands for unit 1's DevEUI and keys in units.csv.
struct LabelCase {
    const char *name; // also its golden ZPL file's name
    // The units.csv content; its single %K is replaced by unit 1's fields.
    std::string units;
    std::string code;
    // The SVG's text lines in order: the DevEUI line, then the name if the unit has one.
    std::vector<std::string> lines;
};

std::ostream &operator<<(std::ostream &out, const LabelCase &c) { return out << c.name; }

class LabelContentTest : public LabelsTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelContentTest, TheSvgDecodesToTheTr005StringAndTheZplIsTheGoldenOne)
{
    std::string units = GetParam().units;
    // Replaces only the first %K; each case holds exactly one.
    units.replace(units.find("%K"), 2, Keys(1));
    folder.Write("units.csv", units);
    AddModems(1);
    const CliRun run = RunLoraModem(Args());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, modems[0]->pty.slavePath + ": done " + DevEui(1) + "\n");

    // Only the two label files, named after the DevEUI.
    EXPECT_EQ(labels.Names(), (std::vector<std::string>{DevEui(1) + ".svg", DevEui(1) + ".zpl"}));
    EXPECT_EQ(Decoded(DevEui(1) + ".svg"), GetParam().code + "\n");
    const std::string svg = labels.Read(DevEui(1) + ".svg");
    EXPECT_EQ(SvgLines(svg), GetParam().lines);
    const std::string zpl = labels.Read(DevEui(1) + ".zpl");
    EXPECT_EQ(zpl, Golden(GetParam().name));
    // Neither key may appear in either label: the checked code carries only the JoinEUI, DevEUI,
    // profile ID and serial.
    for (const std::string &key : {AppKey(1), NwkKey(1)})
        for (const std::string &label : {svg, zpl}) EXPECT_EQ(label.find(key), std::string::npos) << key;
}

// In NameAndSerial the code is LW:D0:JoinEUI:DevEUI:00A1B2C3:S plus the serial, with profile_id
// "00a1B2c3" upper-cased; without a serial the last field is absent, and in TheUnitsJoinEui a
// join_eui column replaces the modem's JoinEUI, with the columns in another order.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelContentTest,
    ::testing::Values(
        LabelCase{"NameAndSerial", "dev_eui,app_key,nwk_key,name,serial\n%K,pump-1,SN-2026/0001\n",
                  "LW:D0:" + std::string(kModemJoinEui) + ":" + DevEui(1) + ":00A1B2C3:SSN-2026/0001",
                  {"DevEUI " + DevEui(1), "pump-1"}},
        LabelCase{"NameWithoutSerial", "dev_eui,app_key,nwk_key,name\n%K,pump_1\n",
                  "LW:D0:" + std::string(kModemJoinEui) + ":" + DevEui(1) + ":00A1B2C3",
                  {"DevEUI " + DevEui(1), "pump_1"}},
        LabelCase{"SerialLeftEmptyAndNoName", "dev_eui,app_key,nwk_key,serial\n%K,\n",
                  "LW:D0:" + std::string(kModemJoinEui) + ":" + DevEui(1) + ":00A1B2C3", {"DevEUI " + DevEui(1)}},
        LabelCase{"TheUnitsJoinEui", "serial,join_eui,dev_eui,app_key,nwk_key\nA7,0011223344556677,%K\n",
                  "LW:D0:0011223344556677:" + DevEui(1) + ":00A1B2C3:SA7", {"DevEUI " + DevEui(1)}}),
    [](const ::testing::TestParamInfo<LabelCase> &info) { return info.param.name; });

TEST_F(LabelsTest, AStationRunLabelsEachUnitDoneAndNoFailedOne)
{
    AddModems(2);
    // One of the two units fails after its device was created; which one is not fixed, so the test
    // reads the finished DevEUI from the output.
    server.FailNext("POST", "/keys", 500); // one of the two units fails after its device was created
    const CliRun run = RunLoraModem(Args({"--register", "--url", server.BaseUrl()}));
    EXPECT_EQ(run.status, 1) << run.err;
    std::smatch done;
    // Captures the 16-hex-digit DevEUI of the unit that finished.
    ASSERT_TRUE(std::regex_search(run.out, done, std::regex(": done ([0-9A-F]{16})\n"))) << run.out;
    EXPECT_NE(run.out.find(": FAILED "), std::string::npos) << run.out;
    // Only the finished unit gets label files.
    EXPECT_EQ(labels.Names(), (std::vector<std::string>{done[1].str() + ".svg", done[1].str() + ".zpl"}));
    EXPECT_EQ(Decoded(done[1].str() + ".svg"), "LW:D0:" + std::string(kModemJoinEui) + ":" + done[1].str() + ":00A1B2C3\n");
}

TEST_F(LabelsTest, ALabelThatCannotBeWrittenIsNotedAndTheUnitStaysDone)
{
    // A folder where the SVG file should go makes the label write fail with "Is a directory" while
    // the unit itself is provisioned.
    std::filesystem::create_directory(labels.Path(DevEui(1) + ".svg"));
    AddModems(1);
    const CliRun run = RunLoraModem(Args());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, modems[0]->pty.slavePath + ": done " + DevEui(1) + "\n");
    // The failure goes into the unit's report line, which still reads done, and the exit status
    // stays 0.
    EXPECT_NE(folder.Read("report.csv").find("," + DevEui(1) + ",done,label not written: " + labels.Path(DevEui(1)) +
                                             ".svg: Is a directory\n"),
              std::string::npos)
        << folder.Read("report.csv");
    // No ZPL file either: when the SVG cannot be written, the unit gets no label files.
    EXPECT_EQ(labels.Names(), (std::vector<std::string>{DevEui(1) + ".svg"})); // no temporary file left
}

// Bad label input refused before any modem is touched: %F is the site file, %U units.csv, %L the
// labels folder.
struct LabelRefusal {
    const char *name;
    std::string site;
    std::string units;
    std::string labels; // --labels, relative to the labels folder
    // The expected stderr, with %F, %U and %L replaced by their paths before comparing.
    std::string err;
};

std::ostream &operator<<(std::ostream &out, const LabelRefusal &c) { return out << c.name; }

class LabelRefusalTest : public LabelsTest, public ::testing::WithParamInterface<LabelRefusal> {};

TEST_P(LabelRefusalTest, ExitsTwoAndSendsNothing)
{
    // An empty site or units field keeps what SetUp wrote.
    if (!GetParam().site.empty()) folder.Write("site.toml", GetParam().site);
    if (!GetParam().units.empty()) folder.Write("units.csv", GetParam().units);
    // A plain file in the labels folder serves NotAFolder and shows afterwards that nothing else
    // was written there.
    labels.Write("file", "");
    AddModems(1);
    std::vector<std::string> args = Args();
    *std::ranges::find(args, LabelsDir()) = labels.Path(GetParam().labels);
    const CliRun run = RunLoraModem(args);
    EXPECT_EQ(run.status, 2);
    std::string err = GetParam().err;
    // Replaces every occurrence of each mark, since a message may name a path more than once.
    for (const auto &[mark, path] : {std::pair<std::string, std::string>{"%F", folder.Path("site.toml")},
                                     {"%U", folder.Path("units.csv")}, {"%L", labels.Path(GetParam().labels)}})
        for (auto at = err.find(mark); at != std::string::npos; at = err.find(mark)) err.replace(at, 2, path);
    EXPECT_EQ(run.err, err);
    // No frame reached the modem: each refusal comes before any modem is touched.
    EXPECT_TRUE(modems[0]->emulator.ReceivedFrames().empty());
    EXPECT_EQ(labels.Names(), std::vector<std::string>{"file"});
}

const std::string kSiteWithoutLabel = kSite.substr(0, kSite.find("\n[label]"));
const std::string kSerialHeader = "dev_eui,app_key,nwk_key,serial\n";

INSTANTIATE_TEST_SUITE_P(
    Labels, LabelRefusalTest,
    ::testing::Values(
        LabelRefusal{"NoProfileId", kSiteWithoutLabel, "", "",
                     "lora-modem: %F: --labels needs profile_id in [label] (8 hex digits: the vendor ID and the "
                     "vendor's profile ID)\n"},
        LabelRefusal{"ProfileIdNotEightHexDigits", kSiteWithoutLabel + "\n[label]\nprofile_id = \"00A1B2C\"\n", "", "",
                     "lora-modem: %F:10: label.profile_id must be 8 hex digits, the vendor ID and the vendor's profile "
                     "ID, such as \"00A1B2C3\"\n"},
        LabelRefusal{"ProfileIdANumber", kSiteWithoutLabel + "\n[label]\nprofile_id = 10597059\n", "", "",
                     "lora-modem: %F:10: label.profile_id must be 8 hex digits, the vendor ID and the vendor's profile "
                     "ID, such as \"00A1B2C3\"\n"},
        LabelRefusal{"UnknownLabelKey", kSite + "size = 2\n", "", "", "lora-modem: %F:11: unknown key label.size\n"},
        LabelRefusal{"SerialWithAColon", "", kSerialHeader + Keys(1) + ",SN:1\n", "",
                     "lora-modem: %U:2: serial may hold A-Z, 0-9, -, . and / only (what a label's code carries), not "
                     "SN:1\n"},
        LabelRefusal{"SerialInLowerCase", "", kSerialHeader + Keys(1) + ",sn1\n", "",
                     "lora-modem: %U:2: serial may hold A-Z, 0-9, -, . and / only (what a label's code carries), not "
                     "sn1\n"},
        LabelRefusal{"SerialTwice", "", kSerialHeader + Keys(1) + ",SN1\n" + Keys(2) + ",SN1\n", "",
                     "lora-modem: %U:3: serial SN1 is already on line 2\n"},
        LabelRefusal{"NoSuchFolder", "", "", "missing", "lora-modem: --labels %L: No such file or directory\n"},
        LabelRefusal{"NotAFolder", "", "", "file", "lora-modem: --labels %L: not a folder\n"}),
    [](const ::testing::TestParamInfo<LabelRefusal> &info) { return info.param.name; });

} // namespace
