// What lora-modem leaves on stdout: JSON that never breaks on outside bytes, write errors that
// are never taken for success, and streams whose every line reaches the reader at once.
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ostream>
#include <thread>

#include "tests/cli/climodem.h"

namespace {

// Checks what lora-modem writes to stdout under hard conditions, using the CliModemTest fixture
// with its emulated modem behind a pseudo-terminal, its temporary folder and the Run and
// RunLoraModem helpers. JSON cases feed bytes that are no UTF-8 through parameter names, values
// and file paths and require valid JSON carrying U+FFFD and the command's own exit status. Other
// cases send stdout to /dev/full or to a file, run listen while a thread pushes frames until a
// signal or a hung-up pseudo-terminal ends it, and require convert, apply and diff to refuse with
// status 2 and leave files untouched.
const std::string kReplacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// text with every "%F" replaced by with.
std::string Replaced(std::string text, const std::string &with)
{
    // The search resumes after the inserted text, so a replacement that itself contains "%F" is
    // not replaced again.
    for (size_t at = text.find("%F"); at != std::string::npos; at = text.find("%F", at + with.size()))
        text.replace(at, 2, with);
    return text;
}

// Bytes that are no UTF-8 in names and values: the JSON says them with U+FFFD, the exit status
// stays the command's own. "%F" stands for the file's path; in out, for it as JSON says it.
struct JsonBytesCase {
    const char *name;
    std::vector<std::string> args;
    std::string fileName; // created with fileText when not empty
    std::string fileText;
    int status;
    std::string out;
};

std::ostream &operator<<(std::ostream &out, const JsonBytesCase &c) { return out << c.name; }

class JsonBytesTest : public CliModemTest, public ::testing::WithParamInterface<JsonBytesCase> {};

TEST_P(JsonBytesTest, ReplacesThemAndKeepsTheExitStatus)
{
    // The path is built even when no file is written: for SavedFileName the text is empty, so save
    // has to create the file itself.
    const std::string path = folder.Path(GetParam().fileName);
    if (!GetParam().fileText.empty()) folder.Write(GetParam().fileName, GetParam().fileText);
    std::vector<std::string> args = {"--json"};
    for (const std::string &arg : GetParam().args) args.push_back(Replaced(arg, path));
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    std::string shown = path;
    // Turns the path into its form in JSON: each '\xE9' byte becomes kReplacement, which is then
    // put in for %F in the expected output.
    for (size_t at = shown.find('\xE9'); at != std::string::npos; at = shown.find('\xE9')) shown.replace(at, 1, kReplacement);
    EXPECT_EQ(run.out, Replaced(GetParam().out, shown));
    // The whole stdout must parse as JSON, not just match the expected text.
    EXPECT_TRUE(nlohmann::json::accept(run.out)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, JsonBytesTest,
    ::testing::Values(
        JsonBytesCase{"GetName", {"get", "lorawan.\xFF"}, "", "", 2,
                      "{\n  \"error\": {\n    \"exit\": 2,\n    \"message\": \"unknown parameter lorawan." + kReplacement +
                          "\"\n  }\n}\n"},
        JsonBytesCase{"SetValue", {"set", "lorawan.class=\xE9"}, "", "", 2,
                      "{\n  \"error\": {\n    \"exit\": 2,\n    \"message\": \"lorawan.class must be one of A B C, not " +
                          kReplacement + "\"\n  }\n}\n"},
        JsonBytesCase{"FileName", {"apply", "--dry-run", "%F"}, "s\xE9.toml", "[lorawan]\ncolour = 1\n", 2,
                      "{\n  \"error\": {\n    \"exit\": 2,\n    \"message\": \"%F:2: unknown key lorawan.colour\"\n  }\n}\n"},
        JsonBytesCase{"SavedFileName", {"save", "%F"}, "s\xE9.toml", "", 0,
                      "{\n  \"file\": \"%F\",\n  \"keys\": true\n}\n"}));

// stdout on a full disk: the command's work is done, its output lost, and that is a failure.
struct FullDiskCase {
    const char *name;
    std::vector<std::string> args;
};

std::ostream &operator<<(std::ostream &out, const FullDiskCase &c) { return out << c.name; }

class FullDiskTest : public CliModemTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskTest, ExitsOneWithTheReason)
{
    std::vector<std::string> args = {"--port", pty.slavePath};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    // The fourth argument names what stdout is opened on; every write to /dev/full fails with
    // ENOSPC, which must turn into status 1.
    const CliRun run = RunLoraModem(args, {}, {}, "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "lora-modem: write error on standard output: No space left on device\n");
}

// Plain text, JSON and --version output all have to notice the lost write.
INSTANTIATE_TEST_SUITE_P(Cli, FullDiskTest,
                         ::testing::Values(FullDiskCase{"Read", {"read"}},
                                           FullDiskCase{"JsonGet", {"--json", "get", "lorawan.class"}},
                                           FullDiskCase{"Get", {"get", "lorawan.class"}},
                                           FullDiskCase{"Version", {"--version"}}));

TEST_F(CliModemTest, OutputToAFileThatTakesItIsNoError)
{
    // The same kind of run with stdout on an ordinary file: status 0, nothing on stderr, and the
    // file holds the line.
    const CliRun run = RunLoraModem({"--port", pty.slavePath, "get", "lorawan.class"}, {}, {}, folder.Path("out.txt"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(folder.Read("out.txt"), "lorawan.class=A\n");
}

// listen while the modem pushes a frame every 300 ms; ended from outside once the first line
// has reached the reader.
const bytes kFrame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};

// Runs listen while a thread sends kFrame through the emulated modem every 300 ms.
class ListenStreamTest : public CliModemTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so the modem exists before the thread sends to it.
        CliModemTest::SetUp();
        pusher = std::thread([this] {
            while (!done) {
                modem.SendUnsolicited(kFrame);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
    }
    void TearDown() override { StopPushing(); }

    // Safe to call twice: a test may stop the thread early and TearDown calls it again, when
    // joinable() is already false.
    void StopPushing()
    {
        done = true;
        if (pusher.joinable()) pusher.join();
    }

    // Runs listen (bounded by --for 20) and calls end once stdout holds a whole first line.
    CliRun ListenUntil(std::vector<std::string> args, const std::function<void(pid_t)> &end)
    {
        args.insert(args.begin(), {"--port", pty.slavePath, "--quiet"});
        args.insert(args.end(), {"listen", "--frames", "--for", "20"});
        pid_t pid = 0;
        return RunLoraModem(args, [&pid](pid_t started) { pid = started; },
                            [&](const std::string &out) {
                                // A newline in stdout while listen still runs means a whole line
                                // was flushed at once; without it the end step never runs and
                                // listen stops on its own limit.
                                if (ended || out.find('\n') == std::string::npos) return;
                                ended = true;
                                end(pid);
                            });
    }

    // Atomic because the pushing thread reads it while the test thread sets it.
    std::atomic<bool> done = false;
    std::thread pusher;
    bool ended = false;
};

struct SignalCase {
    const char *name;
    int signal;
    int status;
};

std::ostream &operator<<(std::ostream &out, const SignalCase &c) { return out << c.name; }

class ListenSignalTest : public ListenStreamTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ListenSignalTest, EachLineArrivesAtOnceAndTheSignalStopsAtALineEnd)
{
    // The signal comes only after a full first line reached the reader.
    const CliRun run = ListenUntil({}, [](pid_t pid) { ::kill(pid, GetParam().signal); });
    EXPECT_TRUE(ended) << "no line reached the reader while listen ran";
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.err, "");
    ASSERT_FALSE(run.out.empty());
    // stdout ends on a newline: the signal never cuts a line in half.
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_NE(run.out.find(" 01 03 00 00 00 0A C5 CD  CRC ok\n"), std::string::npos) << run.out;
}

// 130 and 143 are 128 plus the numbers of SIGINT and SIGTERM.
INSTANTIATE_TEST_SUITE_P(Cli, ListenSignalTest,
                         ::testing::Values(SignalCase{"CtrlC", SIGINT, 130}, SignalCase{"Term", SIGTERM, 143}));

TEST_F(ListenStreamTest, JsonLinesKeepTheFramesBeforeALostAdapter)
{
    // Stops the frames, then hangs up the pseudo-terminal, which listen must report as a lost
    // adapter.
    const CliRun run = ListenUntil({"--json"}, [this](pid_t) {
        StopPushing();
        pty.Hangup();
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(run.status, 1);
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    // Every line but the last is a frame with the same data and a good CRC.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["frame"]["data"], "01030000000AC5CD");
        EXPECT_EQ(lines[i]["frame"]["crc_ok"], true);
    }
    const nlohmann::json error = {
        {"error", {{"exit", 1}, {"message", "Port \"" + pty.slavePath + "\" lost (device disconnected)"}}}};
    // The last line is the error object, exit 1, naming the lost port.
    EXPECT_EQ(lines.back(), error);
}

// convert refuses to write over its own input, however the output names it.
struct SameFileCase {
    const char *name;
    std::string out;  // "%F" is the folder
    std::string link; // made in the folder, pointing at small.hex: "symbolic" or "hard"
    std::string err;
};

std::ostream &operator<<(std::ostream &out, const SameFileCase &c) { return out << c.name; }

class ConvertSameFileTest : public CliModemTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(ConvertSameFileTest, ExitsTwoAndLeavesTheInputAsItWas)
{
    const std::string hex = ":0400000001020304F2\n:00000001FF\n";
    const std::string in = folder.Write("small.hex", hex);
    // The link is made under another name and suffix so only the file identity, not the name, can
    // reveal it as the input.
    if (GetParam().link == "symbolic") ::symlink(in.c_str(), folder.Path("link.xeh").c_str());
    if (GetParam().link == "hard") ::link(in.c_str(), folder.Path("link.xeh").c_str());
    // Path("") ends with a separator; dropping its last character gives the folder path used for
    // %F in the expected message.
    ExpectRefused({"convert", in, GetParam().out}, GetParam().err, folder.Path("").substr(0, folder.Path("").size() - 1));
    // The input must be unchanged byte for byte after the refusal.
    EXPECT_EQ(folder.Read("small.hex"), hex);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ConvertSameFileTest,
    ::testing::Values(
        SameFileCase{"SameName", "%F/small.hex", "", "lora-modem: %F/small.hex: is the input file; name another output\n"},
        SameFileCase{"ThroughDot", "%F/./small.hex", "",
                     "lora-modem: %F/./small.hex: is the input file; name another output\n"},
        SameFileCase{"ThroughSymbolicLink", "%F/link.xeh", "symbolic",
                     "lora-modem: %F/link.xeh: is the input file; name another output\n"},
        SameFileCase{"ThroughHardLink", "%F/link.xeh", "hard",
                     "lora-modem: %F/link.xeh: is the input file; name another output\n"}));

// A configuration file that sets nothing matches every modem: it is refused, nothing sent.
struct NoSettingCase {
    const char *name;
    std::vector<std::string> args;
    std::string text;
};

std::ostream &operator<<(std::ostream &out, const NoSettingCase &c) { return out << c.name; }

class NoSettingTest : public CliModemTest, public ::testing::WithParamInterface<NoSettingCase> {};

TEST_P(NoSettingTest, IsRefused)
{
    const std::string path = folder.Path("site.toml");
    folder.Write("site.toml", GetParam().text);
    // %F in the message stands for the path of site.toml.
    ExpectRefused(GetParam().args, "lora-modem: %F: holds no setting of the modem\n", path);
}

// A file with only a [netserver] section counts as holding no modem setting, the same as an empty
// file, comments alone or empty sections.
INSTANTIATE_TEST_SUITE_P(
    Cli, NoSettingTest,
    ::testing::Values(NoSettingCase{"EmptyApplyDryRun", {"apply", "--dry-run", "%F"}, ""},
                      NoSettingCase{"CommentsOnlyDiff", {"diff", "%F"}, "# nothing here\n"},
                      NoSettingCase{"EmptySectionsApply", {"apply", "%F"}, "[lorawan]\n[modbus]\n[scripts]\n"},
                      NoSettingCase{"ServerOnly", {"apply", "%F"}, "[netserver]\napplication_id = 1\n"}));

} // namespace
