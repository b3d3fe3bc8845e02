// ports of the lora-modem binary over a folder of links, as /dev holds them.
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "emulator/modememulator.h"
#include "link/kernelunit_v2.h"
#include "tests/fixtures/patientwait.h"
#include "tests/cli/clirun.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/tempfolder.h"

namespace {

// The fixture makes a fake /dev under a temporary folder. Each test points the binary at it with
// --folder, so the host's real ports never appear.
class PortsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A link named like a USB adapter counts; an ACM name whose driver gives no serial
        // information does not, as in the window's list.
        std::filesystem::create_directories(dev + "/serial/by-id");
        // Both links lead to the same pty, so only their names and the drivers' answers decide
        // which one is listed.
        std::filesystem::create_symlink(pty.slavePath, dev + "/ttyUSB-emu");
        std::filesystem::create_symlink(pty.slavePath, dev + "/ttyACM-pty");
        // The target is relative: from dev/serial/by-id, "../../ttyUSB-emu" resolves to
        // dev/ttyUSB-emu, the way /dev lays out these links.
        std::filesystem::create_symlink("../../ttyUSB-emu", dev + "/serial/by-id/usb-Test_Modem_0042-if00-port0");
    }

    // Members are built in declaration order. folder must precede dev, since dev's initializer
    // calls folder.Path.
    PtyPair pty;
    TempFolder folder;
    const std::string dev = folder.Path("dev");
};

TEST_F(PortsTest, ListsTheLinkWithItsStableNameAndAccess)
{
    const CliRun run = RunLoraModem({"ports", "--folder", dev});
    EXPECT_EQ(run.status, 0) << run.err;
    // Only ttyUSB-emu is listed, with its by-id name; ttyACM-pty is left out.
    EXPECT_EQ(run.out, dev + "/ttyUSB-emu" + "\n  by-id: " + dev + "/serial/by-id/usb-Test_Modem_0042-if00-port0" +
                           "\n  access: yes\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(PortsTest, JsonHasOneEntryPerPort)
{
    const CliRun run = RunLoraModem({"--json", "ports", "--folder", dev});
    EXPECT_EQ(run.status, 0) << run.err;
    // Every key appears even when the pty cannot supply it: strings come out empty and rs485 and
    // latency_timer_ms come out null, so readers need not test for absent keys.
    const nlohmann::json expected = {{"ports", nlohmann::json::array({{{"path", dev + "/ttyUSB-emu"},
                                                                        {"by_id", dev + "/serial/by-id/usb-Test_Modem_0042-if00-port0"},
                                                                        {"by_path", ""},
                                                                        {"vendor", ""},
                                                                        {"model", ""},
                                                                        {"serial", ""},
                                                                        {"access", true},
                                                                        {"busy", false},
                                                                        {"rs485", nullptr},
                                                                        {"latency_timer_ms", nullptr}}})}};
    EXPECT_EQ(nlohmann::json::parse(run.out), expected);
}

// The name of the socket the adapter is plugged into, beside the kernel's; a pty behind a UART's
// name is no UART (its driver reports no UART type) and is left out.
TEST_F(PortsTest, ListsTheByPathNameAndNoPtyAsAUart)
{
    std::filesystem::create_directories(dev + "/serial/by-path");
    const std::string byPath = dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    // The by-path link resolves to the same ttyUSB-emu, so it joins that entry rather than adding
    // a port.
    std::filesystem::create_symlink("../../ttyUSB-emu", byPath);
    std::filesystem::create_symlink(pty.slavePath, dev + "/ttyS0");
    // ttyS0 and ttyAMA0 are named like UARTs but lead to the pty, and the checks below expect them
    // left out.
    std::filesystem::create_symlink(pty.slavePath, dev + "/ttyAMA0");
    const CliRun run = RunLoraModem({"ports", "--folder", dev});
    const CliRun json = RunLoraModem({"--json", "ports", "--folder", dev});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, dev + "/ttyUSB-emu" + "\n  by-id: " + dev + "/serial/by-id/usb-Test_Modem_0042-if00-port0" +
                           "\n  by-path: " + byPath + "\n  access: yes\n");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json ports = nlohmann::json::parse(json.out).at("ports");
    // One entry only, confirming that neither UART-named link got into the JSON.
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0]["by_path"], byPath);
}

// --port takes the stable name as it is: the port opens, the lock holds across both names, and
// messages name the port as the user wrote it.
TEST_F(PortsTest, PortOptionTakesTheStableName)
{
    const std::string byId = dev + "/serial/by-id/usb-Test_Modem_0042-if00-port0";
    // The emulator serves the master side of the pty, and the binary opens the slave through the
    // by-id link.
    emu::ModemEmulator modem{pty.master};
    modem.Start();
    // The patient answer wait is passed explicitly, as RunLoraModem adds no fixture defaults.
    const CliRun run = RunLoraModem({"--port", byId, "--answer-wait", std::to_string(kPatientAnswerWaitMs), "get",
                                     "modbus.address"});
    // The emulator is stopped before the second half, which needs no answers.
    modem.Stop();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "modbus.address=85\n");

    TExchangeKernel holder;
    // holder opens the slave by its real path, while the binary is given the by-id name. The
    // refusal below shows the lock is seen through a different name.
    ASSERT_TRUE(holder.Open(pty.slavePath));
    const CliRun held = RunLoraModem({"--port", byId, "read"});
    EXPECT_EQ(held.status, 1);
    // The message repeats the path exactly as given on the command line, not the resolved one.
    EXPECT_EQ(held.err, "lora-modem: " + byId + " is in use by another program\n");
}

// A port this user may not open, as the dialout group's ports are for a user outside it.
class PortsWithoutAccessTest : public PortsTest {
protected:
    void SetUp() override
    {
        // Running the binary as another user needs root, so other users skip the test.
        if (::geteuid() != 0) GTEST_SKIP() << "only root can run lora-modem as another user";
        PortsTest::SetUp();
        // The folders must let another user in; the port must not.
        std::filesystem::permissions(folder.Path(""), std::filesystem::perms(0755));
        std::filesystem::permissions(dev, std::filesystem::perms(0755));
        // Owner root, group kDialout, and mode 0660: a user in neither gets no access.
        ASSERT_EQ(::chown(pty.slavePath.c_str(), 0, kDialout), 0);
        ASSERT_EQ(::chmod(pty.slavePath.c_str(), 0660), 0);
    }
    static constexpr gid_t kDialout = 20;
    // The identity the binary is run as in these tests.
    const RunAs nobody{65534, 65534};
};

// Whether a node that will not open is a serial port cannot be asked: an ACM node is listed too.
TEST_F(PortsWithoutAccessTest, ListsThePortsAndSaysHowToGetAccess)
{
    const CliRun run = RunLoraModemAs(nobody, {"ports", "--folder", dev});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string details = "\n  by-id: " + dev + "/serial/by-id/usb-Test_Modem_0042-if00-port0" +
                                "\n  access: no \u2014 add yourself to the dialout group, then log in again\n";
    // Both links are listed, each with the same by-id line and the same access advice, since both
    // lead to the same pty.
    EXPECT_EQ(run.out, dev + "/ttyUSB-emu" + details + dev + "/ttyACM-pty" + details);
}

TEST_F(PortsWithoutAccessTest, PortOptionNamesTheCauseAndTheFix)
{
    const CliRun run = RunLoraModemAs(nobody, {"--port", dev + "/ttyUSB-emu", "read"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Nothing goes to stdout; stderr names the path, the cause and the group to join.
    EXPECT_EQ(run.err, "lora-modem: cannot open " + dev +
                           "/ttyUSB-emu: permission denied \u2014 add yourself to the dialout group, then log in again\n");
}

TEST_F(PortsTest, ListsAPortAnotherProgramHolds)
{
    TExchangeKernel holder;
    ASSERT_TRUE(holder.Open(pty.slavePath));
    const CliRun run = RunLoraModem({"ports", "--folder", dev});
    EXPECT_EQ(run.status, 0) << run.err;
    // A held port stays listed with access yes, plus an extra line saying it is in use.
    EXPECT_EQ(run.out, dev + "/ttyUSB-emu" + "\n  by-id: " + dev + "/serial/by-id/usb-Test_Modem_0042-if00-port0" +
                           "\n  access: yes\n  in use by another program\n");
}

TEST_F(PortsTest, PortOptionSaysAnotherProgramHoldsIt)
{
    TExchangeKernel holder;
    ASSERT_TRUE(holder.Open(pty.slavePath));
    const CliRun run = RunLoraModem({"--port", dev + "/ttyUSB-emu", "read"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Exit 1 with nothing on stdout, unlike the usage errors, which exit 2.
    EXPECT_EQ(run.err, "lora-modem: " + dev + "/ttyUSB-emu is in use by another program\n");
}

// The demo links its modem in a folder of the user's own and names it in LORA_MODEM_PORT; the
// window lists it, and so does ports.
TEST_F(PortsTest, ListsThePortTheEnvironmentNames)
{
    PtyPair demo;
    const std::string demoPort = folder.Path("demo/ttyUSB-emu");
    std::filesystem::create_directories(folder.Path("demo"));
    // The demo port lives outside the listed folder, so only the environment can bring it into the
    // listing.
    std::filesystem::create_symlink(demo.slavePath, demoPort);
    ::setenv("LORA_MODEM_PORT", demoPort.c_str(), 1);
    const CliRun run = RunLoraModem({"ports", "--folder", dev});
    const CliRun json = RunLoraModem({"--json", "ports", "--folder", dev});
    ::setenv("LORA_MODEM_PORT", (dev + "/ttyUSB-emu").c_str(), 1);
    const CliRun listedAlready = RunLoraModem({"ports", "--folder", dev});
    std::filesystem::create_directories(folder.Path("empty"));
    ::setenv("LORA_MODEM_PORT", folder.Path("demo/gone").c_str(), 1);
    // An empty folder and a variable naming a missing path: exit 0, nothing listed, and a note on
    // stderr.
    const CliRun missing = RunLoraModem({"ports", "--folder", folder.Path("empty")});
    ::unsetenv("LORA_MODEM_PORT");

    const std::string adapter = dev + "/ttyUSB-emu" + "\n  by-id: " + dev +
                                "/serial/by-id/usb-Test_Modem_0042-if00-port0" + "\n  access: yes\n";
    EXPECT_EQ(run.status, 0) << run.err;
    // The environment's port comes after the folder's ports, with a "from: $LORA_MODEM_PORT" line.
    EXPECT_EQ(run.out, adapter + demoPort + "\n  from: $LORA_MODEM_PORT\n  access: yes\n");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json ports = nlohmann::json::parse(json.out).at("ports");
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[1]["path"], demoPort);
    EXPECT_EQ(ports[1]["from"], "LORA_MODEM_PORT");
    EXPECT_EQ(ports[1]["access"], true);
    // Only the port taken from the environment carries a "from" key.
    EXPECT_FALSE(ports[0].contains("from"));
    EXPECT_EQ(listedAlready.out, adapter) << "a port in the folder is listed once";
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "lora-modem: no serial port found in " + folder.Path("empty") + "\n");
}

TEST(Ports, PortOptionSaysAMissingPortDoesNotExist)
{
    const CliRun run = RunLoraModem({"--port", "/nonexistent/ttyUSB9", "read"});
    // A missing --port path is a runtime failure, exit 1, while a missing --folder is a usage
    // error, exit 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lora-modem: /nonexistent/ttyUSB9 does not exist\n");
}

TEST(Ports, MissingFolderIsBadUsage)
{
    const CliRun run = RunLoraModem({"ports", "--folder", "/nonexistent"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lora-modem: --folder /nonexistent is not a folder\n");
}

// The adapter's latency timer as the system shows it, and the fix where it is too high.
struct LatencyCase {
    const char *name;
    std::string timerFile; // content of latency_timer, empty: no such file
    std::string line;      // the listing's latency line, "%S" standing for the file
};

std::ostream &operator<<(std::ostream &out, const LatencyCase &c) { return out << c.name; }

class PortsLatencyTest : public PortsTest, public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(PortsLatencyTest, ShowsTheTimerAndWarnsAboveFourMilliseconds)
{
    // A fake sysfs tree is made in the folder and passed with --sysfs, so the test controls what
    // latency_timer holds.
    const std::string sysfs = folder.Path("sys");
    const std::string device = sysfs + "/bus/usb-serial/devices/ttyUSB-emu";
    std::filesystem::create_directories(device);
    // The file is created only for cases that give content; the directory always exists.
    if (!GetParam().timerFile.empty()) folder.Write("sys/bus/usb-serial/devices/ttyUSB-emu/latency_timer", GetParam().timerFile);
    std::string line = GetParam().line;
    // Only the first "%S" is replaced, with the full path of the timer file.
    if (const size_t at = line.find("%S"); at != std::string::npos) line.replace(at, 2, device + "/latency_timer");

    const CliRun run = RunLoraModem({"ports", "--folder", dev, "--sysfs", sysfs});
    EXPECT_EQ(run.status, 0) << run.err;
    // The latency line, if any, comes after the access line.
    EXPECT_EQ(run.out, dev + "/ttyUSB-emu" + "\n  by-id: " + dev + "/serial/by-id/usb-Test_Modem_0042-if00-port0" +
                           "\n  access: yes\n" + line);
}

// 16 and 5 are above the 4 ms limit and get the fix. 4 and 1 print the value alone. A missing file
// or content that is not a number prints no line at all.
INSTANTIATE_TEST_SUITE_P(
    Cli, PortsLatencyTest,
    ::testing::Values(
        LatencyCase{"FtdiDefault", "16\n",
                    "  latency timer: 16 ms; above 4 ms the adapter holds answers back; lower it: echo 1 | sudo tee %S\n"},
        LatencyCase{"JustAbove", "5\n",
                    "  latency timer: 5 ms; above 4 ms the adapter holds answers back; lower it: echo 1 | sudo tee %S\n"},
        LatencyCase{"AtTheLimit", "4\n", "  latency timer: 4 ms\n"},
        LatencyCase{"Lowered", "1\n", "  latency timer: 1 ms\n"},
        LatencyCase{"DriverWithoutTimer", "", ""},
        LatencyCase{"Unreadable", "fast\n", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PortsTest, JsonGivesTheLatencyTimerAndItsFix)
{
    const std::string sysfs = folder.Path("sys");
    std::filesystem::create_directories(sysfs + "/bus/usb-serial/devices/ttyUSB-emu");
    // Write returns the file's path, which the fix text must quote exactly.
    const std::string timer = folder.Write("sys/bus/usb-serial/devices/ttyUSB-emu/latency_timer", "16\n");
    const CliRun run = RunLoraModem({"--json", "ports", "--folder", dev, "--sysfs", sysfs});
    EXPECT_EQ(run.status, 0) << run.err;
    const nlohmann::json ports = nlohmann::json::parse(run.out).at("ports");
    ASSERT_EQ(ports.size(), 1u);
    // The value is a JSON number, not a string, and the fix comes as a separate key without the
    // "latency timer" prefix.
    EXPECT_EQ(ports[0]["latency_timer_ms"], 16);
    EXPECT_EQ(ports[0]["latency_fix"], "above 4 ms the adapter holds answers back; lower it: echo 1 | sudo tee " + timer);
}

// --port naming something that is no serial port: refused before a byte is written.
struct NotAPortCase {
    const char *name;
    std::function<std::string(const TempFolder &)> make; // the path, created in the folder
    std::string content;                                  // what a file there must still hold
};

std::ostream &operator<<(std::ostream &out, const NotAPortCase &c) { return out << c.name; }

class NotASerialPortTest : public ::testing::TestWithParam<NotAPortCase> {};

TEST_P(NotASerialPortTest, IsBadUsageAndLeavesItUntouched)
{
    // There is no fixture, so each case makes its own temporary folder.
    TempFolder folder;
    // The "folder" directory is made for every case; only the Folder case passes it.
    std::filesystem::create_directory(folder.Path("folder"));
    const std::string path = GetParam().make(folder);
    // Both a read and a write command are refused, each with exit 2 and the same message.
    for (const std::vector<std::string> &command : {std::vector<std::string>{"read"}, {"set", "lorawan.class=C"}}) {
        std::vector<std::string> args{"--port", path};
        args.insert(args.end(), command.begin(), command.end());
        const CliRun run = RunLoraModem(args);
        EXPECT_EQ(run.status, 2) << command[0];
        EXPECT_EQ(run.out, "") << command[0];
        EXPECT_EQ(run.err, "lora-modem: " + path + " is not a serial port\n") << command[0];
    }
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    if (!S_ISDIR(status.st_mode)) {
        // For anything but a directory, the size must still equal the expected content's length:
        // unchanged for the file, and 0 for the fifo and /dev/null.
        EXPECT_EQ(status.st_size, static_cast<off_t>(GetParam().content.size()));
    }
    if (S_ISREG(status.st_mode)) {
        // For the regular file, its bytes must be the ones it was created with, so the refusal
        // wrote nothing into it.
        EXPECT_EQ(folder.Read("victim.toml"), GetParam().content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, NotASerialPortTest,
    ::testing::Values(
        NotAPortCase{"RegularFile", [](const TempFolder &f) { return f.Write("victim.toml", "[lorawan]\nclass = \"A\"\n"); },
                     "[lorawan]\nclass = \"A\"\n"},
        NotAPortCase{"Fifo",
                     [](const TempFolder &f) {
                         const std::string path = f.Path("fifo");
                         ::mkfifo(path.c_str(), 0600);
                         return path;
                     },
                     ""},
        NotAPortCase{"CharacterDeviceThatIsNoTerminal", [](const TempFolder &) { return std::string("/dev/null"); }, ""},
        NotAPortCase{"Folder", [](const TempFolder &f) { return f.Path("folder"); }, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
