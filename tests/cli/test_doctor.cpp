// doctor: down the line step by step, on a missing node, a port this user may not open, a held
// port, a silent address, a line that garbles, a clean line and a line through ser2net.
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "link/kernelunit_v2.h"
#include "tests/cli/climodem.h"
#include "tests/fixtures/loopbackport.h"
#include "tests/fixtures/modemfault.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/serialserver.h"

namespace {

const std::string kAbout = "LoRa RS-485 modem 2.4";
const std::string kListPorts = "lora-modem ports lists the serial ports found";
// What the walk finds on a pty before it talks to the modem.
const std::string kPtyAdapter = "ok    the system names no driver (a pseudo-terminal, or a port it tells nothing of)\n"
                                "ok    no RS-485 mode in the driver: this port switches direction by itself\n";

// Reads the kernel's short command name for this test process. The held-port test opens the port
// from this same process, so doctor is expected to name this program and its pid.
std::string OwnCommandName()
{
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

class DoctorTest : public CliModemTest {
protected:
    // Sets the about text after the base SetUp, so every doctor run here expects the modem line to
    // quote kAbout.
    void SetUp() override
    {
        CliModemTest::SetUp();
        modem.SetAboutText(kAbout);
    }

    // The first line doctor prints once the node check passes. The adapter lines and the modem
    // line follow it.
    std::string NodeOk() const { return "ok    " + pty.slavePath + " is a serial port this user may open, and free\n"; }
    // The final line on a line that answers. It is built from kAbout, so it only matches after
    // SetUp has set that text on the modem.
    std::string Answered() const { return "ok    the modem at address 85 answers: " + kAbout + "\n"; }
};

TEST_F(DoctorTest, CleanLineAnswersWithTheModemsIdentity)
{
    // A clean line prints four ok lines: the node, the two adapter lines of a pty, and the modem's
    // answer. Nothing goes to stderr.
    const CliRun run = Run({"doctor"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, NodeOk() + kPtyAdapter + Answered());
    EXPECT_EQ(run.err, "");

    // The same walk as JSON. It reports four checks, in the order the text prints them, plus the
    // echo found and the modem's address and about text.
    const CliRun json = Run({"--json", "doctor"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report.at("echo"), "none");
    EXPECT_EQ(report.at("modem"), (nlohmann::json{{"address", 85}, {"about", kAbout}}));
    ASSERT_EQ(report.at("checks").size(), 4u);
    // A passing check still carries a "fix" key, set to null rather than left out.
    EXPECT_EQ(report["checks"][0], (nlohmann::json{{"name", "node"},
                                                   {"status", "ok"},
                                                   {"detail", pty.slavePath + " is a serial port this user may open, and free"},
                                                   {"fix", nullptr}}));
    EXPECT_EQ(report["checks"][3]["name"], "modem");
}

TEST_F(DoctorTest, SilentAddressOffersTheScan)
{
    // Nothing answers at address 7, so the last check fails and exit is 1. The "modem" key is null
    // rather than absent.
    const CliRun run = Run({"--address", "7", "--json", "doctor"});
    EXPECT_EQ(run.status, 1);
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report.at("modem"), nullptr);
    const nlohmann::json last = report.at("checks").back();
    EXPECT_EQ(last, (nlohmann::json{{"name", "modem"},
                                    {"status", "fail"},
                                    {"detail", "no answer at address 7 within " + std::to_string(kPatientAnswerWaitMs) + " ms"},
                                    {"fix", "find the address the modem answers with lora-modem scan (about 7.5 s for addresses 1 to 247)"}}));
}

// A two-wire adapter's echo: the read still works, and the report says how the line echoes.
struct EchoCase {
    const char *name;
    emu::EchoKind kind;
    std::string echo; // the report's "echo"
    std::string line; // its echo line
};

// Lets gtest print a case by its name in failure messages.
std::ostream &operator<<(std::ostream &out, const EchoCase &c) { return out << c.name; }

class DoctorEchoTest : public DoctorTest, public ::testing::WithParamInterface<EchoCase> {};

// Every echo kind still reads successfully with exit 0. The walk adds one ok line after the answer
// saying how the line echoes.
TEST_P(DoctorEchoTest, SaysHowTheLineEchoes)
{
    modem.SetEcho(GetParam().kind);
    const CliRun run = Run({"doctor"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, NodeOk() + kPtyAdapter + Answered() + GetParam().line);
    const CliRun json = Run({"--json", "doctor"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The JSON "echo" value can differ from the kind: SpoiltLast still reports "whole".
    EXPECT_EQ(nlohmann::json::parse(json.out).at("echo"), GetParam().echo);
}

// Test names come from each case's name field, for example
// Cli/DoctorEchoTest.SaysHowTheLineEchoes/TwoBytesLost.
INSTANTIATE_TEST_SUITE_P(
    Cli, DoctorEchoTest,
    ::testing::Values(
        EchoCase{"Whole", {emu::EchoKind::Whole}, "whole",
                 "ok    the line hands back what is sent (whole); the program takes it off each answer (echo=auto finds it "
                 "by itself), so the read worked\n"},
        EchoCase{"TwoBytesLost", {emu::EchoKind::Partial, 2}, "partial",
                 "ok    the line hands back what is sent (its first 2 bytes lost); the program takes it off each answer "
                 "(echo=auto finds it by itself), so the read worked\n"},
        EchoCase{"SpoiltLast", {emu::EchoKind::SpoiltLast}, "whole",
                 "ok    the line hands back what is sent (whole, its last byte spoilt); the program takes it off each "
                 "answer (echo=auto finds it by itself), so the read worked\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DoctorTest, BytesThatAreNoFrameBlameSpeedOrWiring)
{
    // Answers with a bad CRC are taken for noise. The walk stops at that fail line, so no modem
    // line follows the adapter lines.
    modem.SetFault(ModemFault(emu::Fault::WrongCrc));
    const CliRun run = Run({"doctor"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, NodeOk() + kPtyAdapter +
                           "fail  bytes came back that are no answer from address 85 (Wrong CRC16 (modbus))  (fix: check the "
                           "line's speed (19200 baud, 8 data bits, no parity, 1 stop bit) and its wiring: A and B may be swapped)\n");
}

TEST_F(DoctorTest, HeldPortNamesTheProgramThatHoldsIt)
{
    // The port is opened and held in this test process while doctor runs as a child, so the holder
    // doctor names is this process.
    TExchangeKernel holder;
    ASSERT_TRUE(holder.Open(pty.slavePath));
    const CliRun run = Run({"doctor"});
    EXPECT_EQ(run.status, 1);
    const std::string me = OwnCommandName() + " (pid " + std::to_string(::getpid()) + ")";
    // The fix gives the command name first and the pid as an alternative.
    EXPECT_EQ(run.out, "fail  " + pty.slavePath + " is in use by " + me + "  (fix: close " + OwnCommandName() +
                           " (or: kill " + std::to_string(::getpid()) + "))\n");
    // Doctor stops at the node check, so the modem receives no frame.
    EXPECT_TRUE(NothingReceived());
}

TEST_F(DoctorTest, LatencyTimerAboveFourMillisecondsIsAWarningWithItsFix)
{
    // Builds a fake /dev and sysfs tree under the temp folder. The node dev/ttyUSB-emu is a
    // symlink to the pty, and its sysfs entry has the same name under sys/bus/usb-serial/devices.
    const std::string dev = folder.Path("dev");
    const std::string device = folder.Path("sys/bus/usb-serial/devices/ttyUSB-emu");
    std::filesystem::create_directories(dev);
    std::filesystem::create_directories(device);
    std::filesystem::create_symlink(pty.slavePath, dev + "/ttyUSB-emu");
    // A latency timer of 16 ms is above the 4 ms limit, so the check warns.
    folder.Write("sys/bus/usb-serial/devices/ttyUSB-emu/latency_timer", "16\n");
    // Runs the binary directly rather than through Run, because the port path and --sysfs root
    // differ from the fixture's defaults.
    const CliRun run = RunLoraModem({"--port", dev + "/ttyUSB-emu", "--answer-wait", std::to_string(kPatientAnswerWaitMs),
                                     "doctor", "--sysfs", folder.Path("sys")});
    // Exit stays 0, because a warning does not fail the walk.
    EXPECT_EQ(run.status, 0) << run.err;
    // Only the warn line and the answer line are searched for. The rest of the output is not
    // pinned down.
    EXPECT_NE(run.out.find("\nwarn  latency timer 16 ms: above 4 ms the adapter holds answers back  (fix: echo 1 | sudo tee " +
                           device + "/latency_timer)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(Answered()), std::string::npos) << "a warning does not stop the walk";
}

// A plain TEST with no emulated modem. The node fails at the first check with exit 1, and the
// message goes to stdout, not stderr.
TEST(Doctor, MissingNodeSaysToPlugTheAdapterIn)
{
    const CliRun run = RunLoraModem({"--port", "/nonexistent/ttyUSB9", "doctor"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "fail  /nonexistent/ttyUSB9 does not exist  (fix: plug the adapter in; " + kListPorts + ")\n");
    EXPECT_EQ(run.err, "");
}

TEST(Doctor, NoPortAtAllSaysWhatWasFound)
{
    // Skips on hosts with a serial port of their own, since doctor would pick that port. Unsetting
    // LORA_MODEM_PORT keeps the environment from naming a port either.
    if (!ListPorts("/dev").empty()) GTEST_SKIP() << "this machine has a serial port of its own";
    ::unsetenv("LORA_MODEM_PORT");
    const CliRun json = RunLoraModem({"--json", "doctor"});
    EXPECT_EQ(json.status, 1);
    const nlohmann::json report = nlohmann::json::parse(json.out);
    // With no port found, the walk ends after the single "port" check.
    ASSERT_EQ(report.at("checks").size(), 1u);
    EXPECT_EQ(report["checks"][0]["name"], "port");
    EXPECT_EQ(report["checks"][0]["fix"], "plug the adapter in, or name its port with --port");
}

// A regular file that exists but is not a tty fails as no serial port. It gets the same ports hint
// as a missing node, without the plug-in advice.
TEST(Doctor, FileIsNoSerialPort)
{
    TempFolder folder;
    folder.Write("notes.txt", "x");
    const CliRun run = RunLoraModem({"--port", folder.Path("notes.txt"), "doctor"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "fail  " + folder.Path("notes.txt") + " is not a serial port  (fix: " + kListPorts + ")\n");
}

// As a user outside the group that owns the port; only root can run lora-modem as one.
TEST_F(DoctorTest, PortThisUserMayNotOpenNamesTheGroup)
{
    // Changing a pty's owner and running the binary under other ids needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run lora-modem as another user";
    // The expected output names the group "dialout", so the test relies on gid 20 having that name
    // here.
    constexpr gid_t kDialout = 20;
    ASSERT_EQ(::chown(pty.slavePath.c_str(), 0, kDialout), 0);
    // Mode 0660 with owner root and group 20 leaves the uid and gid 65534 used below with no
    // access.
    ASSERT_EQ(::chmod(pty.slavePath.c_str(), 0660), 0);
    const CliRun run = RunLoraModemAs({65534, 65534}, {"--port", pty.slavePath, "doctor"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "fail  this user may not open " + pty.slavePath +
                           " (group dialout)  (fix: add yourself to the dialout group, then log in again)\n");
    // The permission fail comes before anything is sent.
    EXPECT_TRUE(NothingReceived());
}

class RemoteDoctorTest : public DoctorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RemoteDoctorTest, ConnectsReadsAndMeasuresTheHoldBack)
{
    // Skips when ser2net is not installed. The parameter picks raw TCP (false) or RFC 2217 (true).
    if (!SerialServer::Available()) GTEST_SKIP() << "ser2net is not installed (scripts/setup-deps)";
    SerialServer server(pty.slavePath);
    const bool comPort = GetParam();
    const std::string url = comPort ? server.ComPortUrl() : server.RawUrl();
    const CliRun run = RunLoraModem({"--port", url, "--answer-wait", std::to_string(kPatientAnswerWaitMs), "doctor"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Strips the URL's scheme, keeping what follows "//", to get the host and port the connect
    // line quotes.
    const std::string hostPort = url.substr(url.find("//") + 2);
    const std::string connected = "ok    connected to the serial server " + hostPort +
                                  (comPort ? " (RFC 2217: it took the line's settings, 19200 baud 8N1)\n" : " (raw TCP)\n");
    // Escapes regex metacharacters in the literal expected lines, so "(raw TCP)" becomes "\(raw
    // TCP\)". It then appends a pattern whose \d+ accepts any measured delay.
    const std::regex expected(std::regex_replace(connected + Answered(), std::regex(R"([.()+*?\[\]^$|\\])"), R"(\$&)") +
                              R"(ok    its answer came \d+ ms after the request, through the serial server\n)");
    EXPECT_TRUE(std::regex_match(run.out, expected)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Cli, RemoteDoctorTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Rfc2217" : "Raw"; });

TEST(Doctor, UnreachableServerSaysToCheckIt)
{
    // A loopback port with no listener, so the connect fails. The last check is "server".
    const std::string url = "tcp://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    const CliRun json = RunLoraModem({"--json", "--port", url, "doctor"});
    EXPECT_EQ(json.status, 1);
    const nlohmann::json last = nlohmann::json::parse(json.out).at("checks").back();
    EXPECT_EQ(last["name"], "server");
    EXPECT_EQ(last["status"], "fail");
    EXPECT_EQ(last["fix"], "check that the serial server runs and serves this port, and that the network reaches it");
}

} // namespace
