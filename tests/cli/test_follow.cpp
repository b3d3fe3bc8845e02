// listen --follow while the adapter is pulled and something comes back: the same adapter under
// its old kernel name or a new one, a different adapter, or nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <regex>
#include <thread>

#include "emulator/modememulator.h"
#include "tests/cli/clirun.h"
#include "tests/fixtures/pluggableadapter.h"
#include "tests/fixtures/tempfolder.h"

namespace {

// How the pulled adapter comes back: SameName and NewName bring kId back under ttyUSB0 or ttyUSB1,
// OtherAdapter plugs kOtherId in under ttyUSB0, and Never plugs nothing in; PlugBack maps each
// case.
enum class Return { SameName, NewName, OtherAdapter, Never };

struct FollowCase {
    const char *name;
    Return back;
    // Selects --json, so Has and the checks read JSON records instead of plain text lines.
    bool json;
    std::vector<std::string> wait; // the bound, where one is given
    bool forEnds = false;          // --for ends the wait, and listen with it
};

// gtest prints a parameter through this, so a failing case shows its name instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const FollowCase &c) { return out << c.name; }

// The followed stable path is built from kId; an adapter plugged in under kOtherId must not be
// taken for it.
const std::string kId = "usb-Emu_RS485_A1B2C3-if00-port0";
const std::string kOtherId = "usb-Emu_RS485_D4E5F6-if00-port0";

// An adapter with its modem, which pushes a byte every 200 ms until it is pulled.
struct PushingAdapter {
    PushingAdapter(const std::string &folder, const std::string &kernelName, const std::string &id, uint8_t byte)
        : adapter(folder, kernelName, id), modem(adapter.Master()), byte(byte)
    {
        modem.Start();
        // Pushes one byte every 200 ms until pulled is set; the thread captures this, so Unplug's
        // join must end it before the members go away.
        pusher = std::thread([this] {
            while (!pulled) {
                modem.SendUnsolicited({this->byte});
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    // Unplug may already have run from the test; the joinable check stops a second join from
    // throwing std::system_error.
    ~PushingAdapter() { Unplug(); }

    void Unplug()
    {
        // Set before the join so the loop ends; the join then waits at most one 200 ms sleep.
        pulled = true;
        if (pusher.joinable()) pusher.join();
        // The modem stops first: its thread waiting on the master would keep the hang-up back.
        modem.Stop();
        adapter.Unplug();
    }

    // Members are built in declaration order: adapter before modem, which is given its master, and
    // pulled is false before the constructor body starts the thread.
    PluggableAdapter adapter;
    emu::ModemEmulator modem;
    uint8_t byte;
    std::atomic<bool> pulled = false;
    std::thread pusher;
};

class ListenFollowTest : public ::testing::TestWithParam<FollowCase> {
protected:
    std::string Dev() const { return folder.Path("dev"); }

    // Never matches no branch, so second stays empty and nothing comes back.
    void PlugBack(Return back)
    {
        if (back == Return::SameName) second = std::make_unique<PushingAdapter>(Dev(), "ttyUSB0", kId, 0x02);
        if (back == Return::NewName) second = std::make_unique<PushingAdapter>(Dev(), "ttyUSB1", kId, 0x02);
        if (back == Return::OtherAdapter) second = std::make_unique<PushingAdapter>(Dev(), "ttyUSB0", kOtherId, 0x02);
    }

    TempFolder folder;
    std::unique_ptr<PushingAdapter> first;
    std::unique_ptr<PushingAdapter> second;
};

// Looks for one printed byte: in JSON as a "data":"01" member, in plain output as the hex after a
// space at the end of a line, as in " 01\n".
bool Has(const std::string &out, const std::string &data, bool json)
{
    return out.find(json ? "\"data\":\"" + data + "\"" : " " + data + "\n") != std::string::npos;
}

TEST_P(ListenFollowTest, WaitsForThePathItWasGiven)
{
    const FollowCase &c = GetParam();
    // The first adapter pushes 0x01 and any second one 0x02, so output before the loss reads 01
    // and output after it 02.
    first = std::make_unique<PushingAdapter>(Dev(), "ttyUSB0", kId, 0x01);
    const std::string port = first->adapter.StablePath();
    std::vector<std::string> args = {"--port", port};
    if (c.json) args.push_back("--json");
    args.insert(args.end(), {"listen", "--follow"});
    args.insert(args.end(), c.wait.begin(), c.wait.end());

    pid_t pid = 0;
    // 0 waits for the first 01, 1 means the adapter was pulled and 02 is awaited, 2 means 02 was
    // seen and SIGTERM sent; the asserts read it after the run.
    int stage = 0;
    // The first callback records the child's pid for the kill; the stage guard makes each step
    // happen once, however often the output callback sees a match.
    const CliRun run = RunLoraModem(args, [&pid](pid_t started) { pid = started; }, [&](const std::string &out) {
        if (stage == 0 && Has(out, "01", c.json)) {
            stage = 1;
            // Pulling on the first 01 makes listen lose the port while reading; plugging back
            // right after gives the follow logic something to take or refuse.
            first->Unplug();
            PlugBack(c.back);
        } else if (stage == 1 && Has(out, "02", c.json)) {
            stage = 2;
            ::kill(pid, SIGTERM);
        }
    });

    // The cause text for the loss; it reappears in the gap record and in the give-up message.
    const std::string lost = "Port \"" + port + "\" lost (device disconnected)";
    if (c.back == Return::SameName || c.back == Return::NewName) {
        // 143 is 128 plus SIGTERM's 15: listen ended on the signal sent after the first 02, not on
        // the loss.
        EXPECT_EQ(run.status, 143) << run.err;
        // For NewName the node is ttyUSB1, so the message names the new kernel node under the
        // stable path it was given.
        EXPECT_NE(run.err.find("Port \"" + port + "\" is back (now " + second->adapter.Node() + ")\n"), std::string::npos)
            << run.err;
        // What came before the loss, the gap, then what came after.
        size_t gaps = 0;
        // Every received record before the single gap must carry 01, and every one after it 02.
        if (c.json) {
            bool afterGap = false;
            for (const nlohmann::json &line : JsonLines(run.out)) {
                if (line.contains("gap")) {
                    ++gaps;
                    afterGap = true;
                    EXPECT_EQ(line["gap"]["cause"], lost);
                    EXPECT_TRUE(line["gap"].contains("from") && line["gap"].contains("to")) << line;
                } else if (line.contains("received")) {
                    EXPECT_EQ(line["received"]["data"], afterGap ? "02" : "01") << run.out;
                }
            }
        } else {
            const std::regex gap(R"((^|\n)\d\d:\d\d:\d\d\.\d{3} gap until \d\d:\d\d:\d\d\.\d{3}: )" + std::regex_replace(lost, std::regex(R"([.()/\\"])"), R"(\$&)") + "\n");
            gaps = static_cast<size_t>(std::distance(std::sregex_iterator(run.out.begin(), run.out.end(), gap), std::sregex_iterator()));
            EXPECT_LT(run.out.find(" 01\n"), run.out.find(" gap until ")) << run.out;
            EXPECT_GT(run.out.rfind(" 02\n"), run.out.find(" gap until ")) << run.out;
        }
        EXPECT_EQ(gaps, 1u) << run.out;
    } else if (c.forEnds) {
        // With --for 5 and nothing back, the wait ends with the --for time: status 0 and no error,
        // and stage 1 shows no 02 came.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(stage, 1) << "nothing came after the loss";
        EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
    } else {
        // With a 1 s bound and no usable adapter, listen gives up with 1; for OtherAdapter the new
        // device under ttyUSB0 does not count as back.
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(stage, 1) << "nothing came after the loss";
        const std::string message = lost + "; not back within 1 s";
        if (c.json) {
            EXPECT_EQ(JsonLines(run.out).back(), (nlohmann::json{{"error", {{"exit", 1}, {"message", message}}}}));
        } else {
            EXPECT_NE(run.err.find("lora-modem: " + message + "\n"), std::string::npos) << run.err;
        }
        EXPECT_FALSE(Has(run.out, "02", c.json)) << "a different adapter is never taken";
    }
}

// The third field is json and only the last case sets forEnds; each case's name becomes its test
// name.
INSTANTIATE_TEST_SUITE_P(
    Cli, ListenFollowTest,
    ::testing::Values(FollowCase{"SameName", Return::SameName, true, {}},
                      FollowCase{"NewName", Return::NewName, true, {}},
                      FollowCase{"NewNamePlain", Return::NewName, false, {}},
                      FollowCase{"NewNameWithinBound", Return::NewName, true, {"--reconnect-wait", "300"}},
                      FollowCase{"OtherAdapter", Return::OtherAdapter, true, {"--reconnect-wait", "1"}},
                      FollowCase{"Never", Return::Never, true, {"--reconnect-wait", "1"}},
                      FollowCase{"NeverPlain", Return::Never, false, {"--reconnect-wait", "1"}},
                      FollowCase{"NeverWithinFor", Return::Never, true, {"--for", "5"}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Without --follow the loss ends listen, as it always did; the bound alone means nothing.
TEST(FollowUsage, TheBoundNeedsFollow)
{
    const CliRun run = RunLoraModem({"--port", "/dev/null", "listen", "--reconnect-wait", "5"});
    // A bound without --follow is refused with status 2.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--reconnect-wait requires --follow"), std::string::npos) << run.err;
}

} // namespace
