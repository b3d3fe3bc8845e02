// lora-modem on a remote line: a real ser2net serving an emulated modem's pty, raw and with
// RFC 2217, against the same commands on a local line.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <thread>

#include "emulator/modememulator.h"
#include "link/kernelunit_v2.h"
#include "tests/cli/clirun.h"
#include "tests/fixtures/hexrecords.h"
#include "tests/fixtures/loopbackport.h"
#include "tests/fixtures/modemfault.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/serialserver.h"
#include "tests/fixtures/tempfolder.h"
#include "tests/fixtures/timingcase.h"

namespace {

// Which of the server's two addresses a test connects to: Raw takes RawUrl and ComPort takes
// ComPortUrl, the RFC 2217 one; the name generators also append it to each test's name.
enum class Mode { Raw, ComPort };

// A modem behind a pty, ready for one kind of line.
struct LineEnd {
    // The emulator starts in the body, once both members exist, so a LineEnd is already answering
    // when a command opens the pty's slave side.
    LineEnd() { modem.Start(); }
    PtyPair pty;
    // Members are built in declaration order, so pty must stay above modem: the emulator is handed
    // pty.master, which is only valid once pty has been constructed.
    emu::ModemEmulator modem{pty.master};
};

// The same commands run once on a local line and once through ser2net; %F stands for a file of
// the folder, %U for the port's path.
struct RemoteCase {
    const char *name;
    std::vector<std::vector<std::string>> commands;
    // Runs on the modem before the first command of each series, local and remote alike; it
    // defaults to empty, and none of the cases below set it.
    std::function<void(emu::ModemEmulator &)> arrange = {};
};

// Lets gtest show a case by its name when it prints a parameter.
std::ostream &operator<<(std::ostream &out, const RemoteCase &c) { return out << c.name; }

std::string Placed(std::string text, const std::string &token, const std::string &value)
{
    // The search resumes at at + value.size(), past the text just put in, so a value that itself
    // holds the token is not replaced again; e.g. Placed("%Fa %Fb", "%F", "/d/") gives "/d/a
    // /d/b".
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

// What a series of commands left: every run's status and texts (the port's path as %U), and
// every byte the modem took.
struct Outcome {
    // One exit status per command, in the order they ran.
    std::vector<int> statuses;
    std::string out;
    std::string err;
    // The frames the modem received over the whole series, taken once after the last command.
    std::vector<bytes> received;
};

// Each test gets one RemoteCase and one Mode; the instantiation below combines five cases with
// both modes into ten tests.
class RemoteLineTest : public testing::TestWithParam<std::tuple<RemoteCase, Mode>> {
protected:
    void SetUp() override
    {
        // Skips rather than fails when ser2net is not installed, before any file is written.
        if (!SerialServer::Available()) GTEST_SKIP() << "ser2net is not installed (scripts/setup-deps)";
        // The image the Flash16KiB case flashes; its 16 * 1024 bytes give the case its name.
        folder.Write("fw.hex", HexFileContent(MakeHexImage(0x08000000, 16 * 1024, 5).lines));
        // The ScriptPayloadWith0xFF case applies this row; its payload holds a 0xFF byte, which
        // the RFC 2217 line doubles on the wire.
        folder.Write("rows.toml", "[[scripts.row]]\nperiod_s = 1\ntimeout_ms = 2\nlength = 3\noffset = 0\nsublen = 0\n"
                                  "marker = 0\npayload = \"01FF03\"\n");
        // Applied by the Apply case, which then reads lorawan.class back.
        folder.Write("class.toml", "[lorawan]\nclass = \"C\"\ntx_interval_s = 300\n");
    }

    Outcome RunAll(const std::string &port, LineEnd &line)
    {
        const RemoteCase &c = std::get<0>(GetParam());
        // arrange runs before any command, so the local and the remote modem start each series
        // from the same state.
        if (c.arrange) c.arrange(line.modem);
        Outcome outcome;
        for (const std::vector<std::string> &command : c.commands) {
            // Every command gets the same --port first and the case's own arguments after it, so
            // an option such as --quiet follows the port.
            std::vector<std::string> args{"--port", port};
            // %F becomes folder.Path(""), which the cases follow directly with a file name such as
            // class.toml.
            for (const std::string &arg : command) args.push_back(Placed(arg, "%F", folder.Path("")));
            const CliRun run = RunLoraModem(args);
            outcome.statuses.push_back(run.status);
            // Messages name the port; putting %U in its place makes the local pty path and the
            // server URL compare equal, so only real differences fail the test.
            outcome.out += Placed(run.out, port, "%U");
            outcome.err += Placed(run.err, port, "%U");
        }
        outcome.received = line.modem.ReceivedFrames();
        return outcome;
    }

    TempFolder folder;
};

// Runs the case on a local pty first as the reference, then through ser2net, and requires the same
// statuses, texts, received frames and boot image.
TEST_P(RemoteLineTest, GivesExactlyTheBytesOfALocalLine)
{
    LineEnd local;
    const Outcome expected = RunAll(local.pty.slavePath, local);
    // A local failure would make the comparison meaningless, so the test stops here, before any
    // server is started.
    for (int status : expected.statuses) ASSERT_EQ(status, 0) << expected.err;

    // A second, fresh LineEnd, so the remote series starts from an untouched modem rather than
    // from the state the local series left.
    LineEnd remote;
    SerialServer server(remote.pty.slavePath);
    const Outcome got = RunAll(std::get<1>(GetParam()) == Mode::Raw ? server.RawUrl() : server.ComPortUrl(), remote);
    EXPECT_EQ(got.statuses, expected.statuses) << got.err;
    EXPECT_EQ(got.out, expected.out);
    EXPECT_EQ(got.err, expected.err);
    EXPECT_EQ(got.received, expected.received);
    // Holds Flash16KiB to the same flashed result on both lines; for the other cases both images
    // must simply be equal.
    EXPECT_EQ(remote.modem.BootImage(), local.modem.BootImage());
}

// Five cases times two modes; the generator names each test by case, then mode, e.g. ReadRaw or
// Flash16KiBComPort.
INSTANTIATE_TEST_SUITE_P(
    Ser2net, RemoteLineTest,
    testing::Combine(
        testing::Values(RemoteCase{"Read", {{"read"}}},
                        RemoteCase{"SetThenReadBack", {{"set", "lorawan.class=C", "modbus.address=17"},
                                                       {"get", "lorawan.class", "modbus.address"}}},
                        RemoteCase{"Apply", {{"apply", "%Fclass.toml"}, {"get", "lorawan.class"}}},
                        RemoteCase{"ScriptPayloadWith0xFF", {{"apply", "%Frows.toml"}, {"read"}}},
                        RemoteCase{"Flash16KiB", {{"--quiet", "flash", "--boot", "%Ffw.hex"}}}),
        testing::Values(Mode::Raw, Mode::ComPort)),
    [](const testing::TestParamInfo<std::tuple<RemoteCase, Mode>> &info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Mode::Raw ? "Raw" : "ComPort");
    });

// Base for the tests that need a running ser2net: it skips when none is installed and offers a
// TempFolder; RemoteModeTest and LateAnswer build on it.
class RemoteFaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!SerialServer::Available()) GTEST_SKIP() << "ser2net is not installed (scripts/setup-deps)";
    }
    TempFolder folder;
};

// The payload's 0xFF is doubled on the Telnet wire; the modem must see it once.
TEST_F(RemoteFaultTest, ScriptPayloadByte0xFFArrivesOnceOverRfc2217)
{
    LineEnd remote;
    SerialServer server(remote.pty.slavePath);
    folder.Write("rows.toml", "[[scripts.row]]\nperiod_s = 1\ntimeout_ms = 2\nlength = 3\noffset = 0\nsublen = 0\n"
                              "marker = 0\npayload = \"FFFF01\"\n");
    // Only the RFC 2217 address is used, the one whose Telnet wire doubles 0xFF.
    const CliRun run = RunLoraModem({"--port", server.ComPortUrl(), "--quiet", "apply", folder.Path("rows.toml")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Item 206 is read back as the row the script was stored in; ASSERT_GE makes sure it can hold
    // the three payload bytes before they are searched for.
    const bytes row = remote.modem.Item(206);
    ASSERT_GE(row.size(), 3u);
    bool found = false;
    // Tries every start i with i + 3 <= size; found stays true once any window matches FF FF 01.
    for (size_t i = 0; i + 3 <= row.size(); ++i)
        found = found || (row[i] == 0xFF && row[i + 1] == 0xFF && row[i + 2] == 0x01);
    EXPECT_TRUE(found) << "the payload is not in the row item as sent";
    // Counts every 0xFF in the item: the payload has two, and a doubling that reached the modem
    // would give four; the check also needs the rest of the row to hold no 0xFF.
    size_t ffs = 0;
    for (uint8_t b : row) ffs += b == 0xFF;
    EXPECT_EQ(ffs, 2u) << "a doubled byte reached the modem";
}

// Runs the same tests once per Mode, with the skip and the folder of RemoteFaultTest.
class RemoteModeTest : public RemoteFaultTest, public testing::WithParamInterface<Mode> {
protected:
    std::string Url(const SerialServer &server) const
    {
        return GetParam() == Mode::Raw ? server.RawUrl() : server.ComPortUrl();
    }
};

// A pusher thread sends 0xFF every 300 ms while listen --echo runs for 2 s; the printed lines must
// alternate between "FF" and ">> FF".
TEST_P(RemoteModeTest, ListenEchoesAByte0xFFOnceEachWay)
{
    LineEnd remote;
    SerialServer server(remote.pty.slavePath);
    const bytes burst{0xFF};
    // Atomic because the pusher reads it while the test thread sets it.
    std::atomic<bool> done = false;
    std::thread pusher([&] {
        while (!done) {
            remote.modem.SendUnsolicited(burst);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    const CliRun run = RunLoraModem({"--port", Url(server), "--quiet", "listen", "--echo", "--for", "2"});
    // done is set only after listen has returned, and the join comes before any check, since the
    // pusher holds remote by reference.
    done = true;
    pusher.join();
    EXPECT_EQ(run.status, 0) << run.err;
    // A line for the byte, then one for its echo.
    const std::vector<std::string> cycle{"FF", ">> FF"};
    std::istringstream lines(run.out);
    size_t count = 0;
    // count picks the expected text: even lines must be the byte and odd lines its echo, so a
    // doubled byte or a missing echo breaks the alternation.
    for (std::string line; std::getline(lines, line); ++count) {
        std::smatch match;
        // Each line must start with a time of day as hh:mm:ss.mmm and one space; group 1 is the
        // text after it.
        ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(^\d\d:\d\d:\d\d\.\d{3} (.*)$)"))) << line;
        EXPECT_EQ(match[1], cycle[count % cycle.size()]);
    }
    // At least one byte and its echo must have been printed.
    EXPECT_GE(count, cycle.size());
    bytes echoed;
    // Frames are joined into one byte string, so the check does not depend on how the echoes were
    // split into frames; every byte must then equal burst[i % burst.size()].
    for (const bytes &frame : remote.modem.ReceivedFrames()) echoed.insert(echoed.end(), frame.begin(), frame.end());
    ASSERT_GE(echoed.size(), burst.size());
    for (size_t i = 0; i < echoed.size(); ++i) EXPECT_EQ(echoed[i], burst[i % burst.size()]) << "byte " << i;
}

// Stops the server partway through a flash and expects lora-modem to exit 1, reporting the port as
// lost.
TEST_P(RemoteModeTest, ServerGoneMidDownloadIsALostPort)
{
    LineEnd remote;
    SerialServer server(remote.pty.slavePath);
    const std::string url = Url(server);
    // Held through shared_ptr, so the trace callback owns the counter for as long as the modem
    // keeps the callback.
    auto rows = std::make_shared<std::atomic<int>>(0);
    SerialServer *serving = &server;
    remote.modem.SetTrace([rows, serving](char direction, const bytes &frame) {
        // Counts frames of direction '<' that are longer than one byte and start with 0x3A; the
        // equality holds only on the 20th, so Stop is called once, partway through the download
        // rather than before it.
        if (direction == '<' && frame.size() > 1 && frame[0] == 0x3A && ++*rows == 20) serving->Stop();
    });
    // folder.Write returns the written file's path, used here directly as the --boot argument.
    const CliRun run = RunLoraModem({"--port", url, "--quiet", "flash", "--boot",
                                     folder.Write("fw.hex", HexFileContent(MakeHexImage(0x08000000, 16 * 1024, 3).lines))});
    EXPECT_EQ(run.status, 1);
    // The message must name the very URL given with --port and say that the server closed the
    // connection.
    EXPECT_NE(run.err.find("Port \"" + url + "\" lost (connection closed by the server)"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Ser2net, RemoteModeTest, testing::Values(Mode::Raw, Mode::ComPort),
                         [](const testing::TestParamInfo<Mode> &info) { return info.param == Mode::Raw ? "Raw" : "ComPort"; });

// A serial server passes an answer on later than a local line would have it, and in pieces
// with gaps as long as it holds bytes back. An answer counts when it begins, and goes on after a
// gap, within the answer wait and that hold-back (30 + 50 ms); a longer silence ends it, as on a
// local line.
struct LateAnswerCase {
    const char *name;
    emu::Fault::Kind kind;
    // Milliseconds of the fault: the delay before the answer for Delay, the gap between its two
    // bursts for TwoBursts.
    int value;
    const char *error; // empty: the answer is taken
};

std::ostream &operator<<(std::ostream &out, const LateAnswerCase &c) { return out << c.name; }

// Combines a LateAnswerCase with a Mode, on top of RemoteFaultTest's skip.
class LateAnswer : public RemoteFaultTest, public testing::WithParamInterface<std::tuple<LateAnswerCase, Mode>> {};

// The cases lie 35 ms or more from the bound they test.
constexpr std::chrono::milliseconds kStallThatMatters{30};

TEST_P(LateAnswer, CountsWithinTheWaitAndTheServersHoldBack)
{
    const LateAnswerCase &c = std::get<0>(GetParam());
    const Mode mode = std::get<1>(GetParam());
    LineEnd remote;
    SerialServer server(remote.pty.slavePath);
    RunTimingCase(kStallThatMatters, [&] {
        // Built inside the body, so every attempt RunTimingCase makes opens its own connection.
        TExchangeKernel kernel;
        ASSERT_TRUE(kernel.Open(mode == Mode::Raw ? server.RawUrl() : server.ComPortUrl())) << kernel.GetLastError();
        // Set only once the connection is open, so the fault shapes the answer to the ReadBlock
        // below.
        remote.modem.SetFault(ModemFault(c.kind, c.value));
        bytes data;
        // The test value: a short answer, which the server passes on soon after its last byte.
        EXPECT_EQ(kernel.ReadBlock(64, 1, data), std::string(c.error).empty()) << kernel.GetLastError();
        // On success the last error must be empty; on failure it must be exactly the case's text,
        // e.g. "No device data" when the answer begins 400 ms late.
        EXPECT_EQ(kernel.GetLastError(), c.error);
        // What a failed case left on its way must not reach the next attempt.
        remote.modem.ClearFaults();
    }, StallsOf(remote.modem));
}

// Four cases times two modes: the delay and the gap inside the bound are taken, the longer ones
// end in the case's error.
INSTANTIATE_TEST_SUITE_P(
    Ser2net, LateAnswer,
    testing::Combine(testing::Values(LateAnswerCase{"Begins40msLate", emu::Fault::Delay, 40, ""},
                                     LateAnswerCase{"Begins400msLate", emu::Fault::Delay, 400, "No device data"},
                                     LateAnswerCase{"Gap45ms", emu::Fault::TwoBursts, 45, ""},
                                     LateAnswerCase{"Gap300ms", emu::Fault::TwoBursts, 300, "Wrong CRC16 (modbus)"}),
                     testing::Values(Mode::Raw, Mode::ComPort)),
    [](const testing::TestParamInfo<std::tuple<LateAnswerCase, Mode>> &info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Mode::Raw ? "Raw" : "ComPort");
    });

// A plain TEST without the ser2net check: it needs no server and runs even where ser2net is
// missing.
TEST(RemotePorts, RefusedConnectionExitsOneWithItsCause)
{
    // Connects to a loopback port taken from UnusedLoopbackPort, which the test expects to have no
    // listener, so the connection is refused.
    const std::string url = "tcp://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    const CliRun run = RunLoraModem({"--port", url, "read"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The cause comes whole on stderr and nothing reaches stdout; status 1, as for the lost port
    // above.
    EXPECT_EQ(run.err, "lora-modem: Port \"" + url + "\" not reachable: connection refused\n");
}

TEST(RemotePorts, MalformedAddressIsBadUsage)
{
    const CliRun run = RunLoraModem({"--port", "tcp://10.0.0.5", "read"});
    // An address without a port is a usage error, status 2, and the message lists both accepted
    // forms.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lora-modem: Port \"tcp://10.0.0.5\" is no serial server address (tcp://HOST:PORT or "
                       "rfc2217://HOST:PORT)\n");
}

// A device held through the raw address must refuse the same device through the RFC 2217 one.
TEST_F(RemoteFaultTest, DeviceHeldThroughTheOtherPortIsBusy)
{
    LineEnd remote;
    SerialServer server(remote.pty.slavePath);
    TExchangeKernel holder;
    // holder stays open until the end of the test, so the device is in use for the whole run.
    ASSERT_TRUE(holder.Open(server.RawUrl())) << holder.GetLastError();
    const CliRun run = RunLoraModem({"--port", server.ComPortUrl(), "read"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "lora-modem: Port \"" + server.ComPortUrl() +
                           "\" busy: the serial server says \"Port's device already in use\"\n");
    // The refused run sent the modem nothing.
    EXPECT_TRUE(remote.modem.ReceivedFrames().empty());
}

// Remote ports come from the comma-separated remote key of the [ports] part of configurator.ini;
// each is printed with an indented line naming its kind of server.
TEST(RemotePorts, PortsListsTheServersPortsTheSettingsName)
{
    TempFolder folder;
    std::filesystem::create_directories(folder.Path("config/lora-modem-configurator"));
    folder.Write("config/lora-modem-configurator/configurator.ini",
                 "[ports]\nremote=tcp://10.0.0.5:4001, rfc2217://cabinet-3:2217\n");
    ::setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
    // An empty folder given with --folder; the expected output holds only the two configured
    // addresses.
    std::filesystem::create_directory(folder.Path("dev"));
    // XDG_CONFIG_HOME is set only around this run and removed right after, so later tests in the
    // process see no [ports] setting.
    const CliRun run = RunLoraModem({"ports", "--folder", folder.Path("dev")});
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "tcp://10.0.0.5:4001\n  serial server: raw TCP\nrfc2217://cabinet-3:2217\n  serial server: RFC 2217\n");
    EXPECT_EQ(run.err, "");
}

} // namespace
