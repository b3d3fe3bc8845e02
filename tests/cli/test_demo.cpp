// lora-modem-demo as the README has a newcomer use it: its messages on stderr, stdout left to the
// program it runs or to the shell that evaluates --print-env, and only the last runs' logs kept.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "netserver/restrequest.h"
#include "tests/cli/clirun.h"
#include "tests/fixtures/tempfolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kDemo = DEMO_PATH;
const std::string kLoraModem = LORA_MODEM_PATH;

// Each demo gets a runtime folder of its own, as a fresh login has.
class DemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char *old = std::getenv("XDG_RUNTIME_DIR")) oldRuntime = old;
        ::setenv("XDG_RUNTIME_DIR", fs::path(runtime.Path("")).parent_path().c_str(), 1);
    }
    void TearDown() override
    {
        if (oldRuntime.empty()) ::unsetenv("XDG_RUNTIME_DIR");
        else ::setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    }

    std::set<std::string> LogFolders()
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(runtime.Path("")))
            if (entry.path().filename().string().starts_with("lora-modem-demo.")) names.insert(entry.path().filename());
        return names;
    }

    TempFolder runtime;
    std::string oldRuntime;
};

TEST_F(DemoTest, WithThenStdoutIsTheProgramsAlone)
{
    const CliRun run = RunProgram(kDemo, {"--then", kLoraModem, "--answer-wait", "500", "--json", "read"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json read;
    ASSERT_NO_THROW(read = nlohmann::json::parse(run.out)) << run.out;
    EXPECT_EQ(read.at("about"), "LoRaWAN RS-485 modem v1.0");
    EXPECT_NE(run.err.find("modem emulator: " + runtime.Path("lora-modem-demo.")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the window lists it and lora-modem uses it with: export LORA_MODEM_PORT="), std::string::npos)
        << run.err;
}

TEST_F(DemoTest, PrintEnvSetsThePortInTheShellAndTheEmulatorsStayUntilKilled)
{
    const std::string messages = runtime.Path("messages");
    const CliRun run = RunProgram(
        "/bin/bash", {"-c", "eval \"$('" + kDemo + "' --print-env 2>'" + messages + "')\" || exit 9\n"
                            "'" + kLoraModem + "' --answer-wait 500 get modbus.address; status=$?\n"
                            "echo \"$LORA_MODEM_PORT\"\n"
                            "kill \"$LORA_MODEM_DEMO_PID\"\n"
                            "exit $status"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string prefix = "modbus.address=85\n" + runtime.Path("lora-modem-demo.");
    ASSERT_TRUE(run.out.starts_with(prefix)) << run.out << run.err;
    const std::string port = run.out.substr(run.out.find('\n') + 1, run.out.size() - run.out.find('\n') - 2);
    EXPECT_TRUE(port.ends_with("/ttyUSB-emu")) << port;
    // Stopped, the modem emulator takes its link away.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::is_symlink(port) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::is_symlink(port)) << "the emulators outlived kill $LORA_MODEM_DEMO_PID";
}

// The demo's network server wants port 8080; this test holds it, as another program would.
TEST_F(DemoTest, SaysWhichProgramHoldsATakenPort)
{
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    // A connection of an earlier demo test may still be in TIME_WAIT on 8080: no one holds it.
    const int reuse = 1;
    ASSERT_EQ(::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8080);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(holder, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(holder);
        GTEST_SKIP() << "port 8080 is in use already";
    }
    ASSERT_EQ(::listen(holder, 1), 0);
    const CliRun run = RunProgram(kDemo, {"--then", "/bin/true"});
    ::close(holder);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string program = fs::read_symlink("/proc/self/exe").filename();
    EXPECT_NE(run.err.find("network-server emulator: port 8080 is taken by " + program + " (pid " +
                           std::to_string(::getpid()) + "); going on without it"),
              std::string::npos)
        << run.err;
}

// The demo's modem, registered on the demo's server with its own NwkKey and restarted, joins:
// the server's v3 event stream holds its join and its first uplink.
TEST_F(DemoTest, RestartedModemJoinsTheDemosServer)
{
    const CliRun started = RunProgram(
        "/bin/bash", {"-c", "eval \"$('" + kDemo + "' --print-env 2>/dev/null)\" || exit 9\n"
                            "echo \"$LORA_MODEM_PORT\"; echo \"$LORA_MODEM_DEMO_PID\""});
    ASSERT_EQ(started.status, 0) << started.err;
    const std::string port = started.out.substr(0, started.out.find('\n'));
    const std::string demo = started.out.substr(port.size() + 1, started.out.size() - port.size() - 2);
    const std::string api = "http://127.0.0.1:8080/api";
    const std::string devEui = "70b3d57ed0001234"; // the emulated modem's own
    const RestReply created = RestCall(api + "/devices", "", rmPost,
                                       R"({"device":{"devEUI":")" + devEui + R"(","name":"demo-unit","applicationID":"1",)"
                                       R"("deviceProfileID":"6b7e8f60-2b4c-4d3e-9f10-1a2b3c4d5e6f"}})");
    const RestReply keyed = RestCall(api + "/devices/" + devEui + "/keys", "", rmPost,
                                     R"({"deviceKeys":{"nwkKey":"00112233445566778899aabbccddeeff",)"
                                     R"("appKey":"2b7e151628aed2a6abf7158809cf4f3c"}})");
    const CliRun restart = RunLoraModem({"--port", port, "--answer-wait", "500", "restart"});
    // The first uplink is the last event of the join: a stream that holds it holds both.
    std::vector<std::string> types;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (types.size() < 2 && std::chrono::steady_clock::now() < end) {
        types.clear();
        const RestReply events = RestCall(api + "/devices/" + devEui + "/events", "", rmGet, "", true);
        for (const nlohmann::json &line : JsonLines(events.answer)) types.push_back(line["result"]["type"]);
    }
    RunProgram("/bin/kill", {demo});
    // Stopped, the modem emulator takes its link away: the next demo finds the ports free.
    while (fs::is_symlink(port) && std::chrono::steady_clock::now() < end + std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(created.ok) << created.failureText;
    EXPECT_TRUE(keyed.ok) << keyed.failureText;
    EXPECT_EQ(restart.status, 0) << restart.err;
    EXPECT_EQ(types, (std::vector<std::string>{"join", "up"}));
}

TEST_F(DemoTest, KeepsTheLogsOfTheLastRunsAndOfARunningDemo)
{
    // Seven earlier runs, an hour apart. The oldest still runs (it holds its lock); so does the
    // one before, of a demo that takes no lock, whose modem's link still leads to a device.
    const auto now = fs::file_time_type::clock::now();
    for (int age = 1; age <= 7; ++age) {
        const std::string name = "lora-modem-demo.old" + std::to_string(age);
        fs::create_directory(runtime.Path(name));
        if (age == 6) fs::create_symlink("/dev/null", runtime.Path(name + "/ttyUSB-emu"));
        else runtime.Write(name + "/lock", "");
        fs::last_write_time(runtime.Path(name), now - std::chrono::hours(age));
    }
    const int running = ::open(runtime.Path("lora-modem-demo.old7/lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);

    const CliRun run = RunProgram(kDemo, {"--then", "/bin/true"});
    ::close(running);
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<std::string> left = LogFolders();
    const std::set<std::string> kept{"lora-modem-demo.old1", "lora-modem-demo.old2", "lora-modem-demo.old3",
                                     "lora-modem-demo.old4", "lora-modem-demo.old6", "lora-modem-demo.old7"};
    for (const std::string &name : kept) EXPECT_EQ(left.erase(name), 1u) << name;
    EXPECT_EQ(left.size(), 1u) << "besides the new run's folder";
}

} // namespace
