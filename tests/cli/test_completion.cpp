// The bash and zsh completion that lora-modem writes for the package, run in the real shells.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/cli/clirun.h"
#include "tests/fixtures/tempfolder.h"

namespace {

// What a shell command prints on stdout.
std::string ShellOutput(const std::string &command)
{
    std::string out;
    // If popen fails, the result is empty output, which a test sees as no candidates offered.
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::vector<std::string> WordsOf(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    // Splitting on whitespace drops empty candidates, so a shell that offers nothing yields an
    // empty list.
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A command line typed up to the cursor (%D is the test's folder), and what completion offers.
struct CompletionCase {
    const char *name;
    // Either "bash" or "zsh", which picks how Offered drives the completion.
    const char *shell;
    std::string line;
    // Each must appear among the candidates. Those in notOffered must all be absent.
    std::vector<std::string> offered; // every one of these
    std::vector<std::string> notOffered;
};

std::ostream &operator<<(std::ostream &out, const CompletionCase &c) { return out << c.name; }

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {
protected:
    // The words the shell offers for line.
    std::vector<std::string> Offered(std::string line)
    {
        // Every %D in the line becomes the test's folder path.
        for (size_t at = line.find("%D"); at != std::string::npos; at = line.find("%D")) line.replace(at, 2, folder.Path(""));
        const std::string shell = GetParam().shell;
        // The script is generated afresh by the binary under test, so the tests follow its command
        // table.
        const CliRun script = RunLoraModem({"--completion", shell});
        EXPECT_EQ(script.status, 0) << script.err;
        const std::string file = folder.Write("completion." + shell, script.out);
        // The line goes through a file read with $(cat), so its spaces and quotes never meet the
        // quoting of the -c string. Command substitution strips only trailing newlines, so a
        // trailing space survives.
        folder.Write("line", line);
        // For bash, _lora_modem is called directly with COMP_LINE and COMP_POINT at its end, and
        // COMPREPLY is printed one per line.
        if (shell == "bash")
            return WordsOf(ShellOutput("bash --norc -c 'source " + file + " && COMP_LINE=$(cat " + folder.Path("line") +
                                       ") && COMP_POINT=${#COMP_LINE} && _lora_modem && printf \"%s\\n\" \"${COMPREPLY[@]}\"'"));
        // zsh: the candidates its wrapper hands to compadd, before zsh's own prefix filter.
        return WordsOf(ShellOutput("zsh -f -c 'source " + file + " 2>/dev/null; words=(${=\"$(cat " + folder.Path("line") +
                                   ")\"}); [[ $(cat " + folder.Path("line") + ") == *\" \" ]] && words+=(\"\"); "
                                   "__lora_modem_candidates $(( ${#words} - 1 )) \"${words[@]}\"'"));
    }

    TempFolder folder;
};

TEST_P(CompletionTest, OffersWhatTheCommandTableHolds)
{
    // An empty site.toml gives file completion a candidate to find.
    folder.Write("site.toml", "");
    const std::vector<std::string> offered = Offered(GetParam().line);
    for (const std::string &word : GetParam().offered)
        EXPECT_NE(std::find(offered.begin(), offered.end(), word == "%D/site.toml" ? folder.Path("site.toml") : word), offered.end())
            << word;
    for (const std::string &word : GetParam().notOffered)
        EXPECT_EQ(std::find(offered.begin(), offered.end(), word), offered.end()) << word;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CompletionTest,
    ::testing::Values(
        CompletionCase{"BashCommand", "bash", "lora-modem rea", {"read"}, {"get"}},
        CompletionCase{"BashEveryCommand", "bash", "lora-modem ", {"read", "get", "set", "provision", "ns", "help"}, {"send"}},
        CompletionCase{"BashAfterGlobalOptions", "bash", "lora-modem --port /dev/ttyUSB0 --json sc", {"scan"}, {}},
        CompletionCase{"BashSubcommand", "bash", "lora-modem ns s", {"send"}, {"devices"}},
        CompletionCase{"BashOption", "bash", "lora-modem ns send --dev", {"--dev-eui"}, {}},
        CompletionCase{"BashGlobalOptionOnACommand", "bash", "lora-modem read --", {"--no-keys", "--port", "--json"}, {"--all"}},
        CompletionCase{"BashParameterToGet", "bash", "lora-modem get lorawan.cl", {"lorawan.class"}, {}},
        CompletionCase{"BashReadOnlyToGet", "bash", "lora-modem get modbus.cur", {"modbus.current_address"}, {}},
        CompletionCase{"BashParameterToSet", "bash", "lora-modem set lorawan.app", {"lorawan.app_key="}, {}},
        CompletionCase{"BashReadOnlyNotToSet", "bash", "lora-modem set modbus.", {"modbus.address="}, {"modbus.current_address="}},
        CompletionCase{"BashFile", "bash", "lora-modem apply %Dsi", {"%D/site.toml"}, {}},
        CompletionCase{"BashNoValueToGuess", "bash", "lora-modem --address ", {}, {"read"}},
        CompletionCase{"BashHelp", "bash", "lora-modem help pr", {"provision"}, {}},
        CompletionCase{"ZshCommands", "zsh", "lora-modem ns ", {"devices", "send", "events"}, {"read"}},
        CompletionCase{"ZshParameters", "zsh", "lora-modem set ", {"lorawan.class=", "modbus.address="}, {"modbus.current_address="}},
        CompletionCase{"ZshOptions", "zsh", "lora-modem scan --", {"--from", "--to", "--all", "--port"}, {"--no-keys"}},
        CompletionCase{"ZshClassValues", "zsh", "lora-modem set lorawan.class=", {"lorawan.class=A", "lorawan.class=C"}, {"lorawan.class="}},
        CompletionCase{"ZshFreeValue", "zsh", "lora-modem set lorawan.pin=", {"@none"}, {"lorawan.pin="}},
        CompletionCase{"ZshFile", "zsh", "lora-modem diff ", {"@file"}, {}},
        CompletionCase{"ZshPort", "zsh", "lora-modem --port ", {"@port"}, {}}));

// An interactive bash on a terminal with the completion loaded: keys typed there go through
// readline and bash's own completion, which replaces only the part of a word after its last
// COMP_WORDBREAKS character. lora-modem is a function there that prints the words it is given.
class BashTerminal {
public:
    explicit BashTerminal(const std::string &completionFile)
    {
        winsize wide{}; // so that readline never scrolls a long line sideways
        wide.ws_row = 50;
        wide.ws_col = 1000;
        // forkpty gives the child a new pty as its terminal, 1000 columns wide. master_ is the
        // parent's end, where keys are written and the echo and output are read.
        pid_ = ::forkpty(&master_, nullptr, nullptr, &wide);
        if (pid_ == 0) {
            ::setenv("TERM", "dumb", 1);
            ::setenv("INPUTRC", "/dev/null", 1);
            ::execlp("bash", "bash", "--norc", "--noprofile", "-i", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // Bracketed paste is turned off so the typed keys reach readline without paste escape
        // sequences. The function prints ARGS and then each argument in angle brackets on one
        // line, which NextCommandWords searches for.
        Type("PS1='$ '; bind 'set enable-bracketed-paste off'; source " + completionFile +
             "; lora-modem() { printf 'ARGS'; printf '<%s>' \"$@\"; echo; }\n");
    }
    ~BashTerminal()
    {
        // bash is killed and reaped, so no interactive shell outlives the test.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }

    // A short write fails the expectation rather than being retried.
    void Type(const std::string &keys) { EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    // The words of the next command run, as "<set><lorawan.class=C>"; empty when none ran
    // within a bound far above any completion's time.
    std::string NextCommandWords()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // Only an ARGS at the start of a line counts. The echo of the setup line holds "printf
            // 'ARGS'" mid-line, so it is skipped.
            for (size_t at = seen_.find("ARGS"); at != std::string::npos; at = seen_.find("ARGS", at + 1)) {
                if (at > 0 && seen_[at - 1] != '\n') continue; // the typed line's own echo
                const size_t lineEnd = seen_.find('\n', at);
                // The marker's line is not complete yet, so more is read before trying again.
                if (lineEnd == std::string::npos) break;
                std::string words = seen_.substr(at + 4, lineEnd - at - 4);
                // The terminal sends its newlines as \r\n, so the \r left before \n is dropped.
                if (!words.empty() && words.back() == '\r') words.pop_back();
                // Output up to the consumed line is dropped, so a later call finds the next
                // command.
                seen_.erase(0, lineEnd + 1);
                return words;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Every wait is bounded by what is left of the 20 s. A timeout or a failed poll gives
            // the empty "no command ran" result.
            if (left.count() <= 0) return {};
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            // A read of 0 or an error, as when bash has gone away, also gives the empty result.
            if (n <= 0) return {};
            seen_.append(buffer, static_cast<size_t>(n));
        }
    }

    // Whatever output has not been consumed yet, shown when a test fails.
    std::string Seen() const { return seen_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string seen_;
};

// Keys typed after "lora-modem " (\t the Tab key), and the words the command then receives.
struct TypedCase {
    const char *name;
    std::string keys;
    std::string words;
};

std::ostream &operator<<(std::ostream &out, const TypedCase &c) { return out << c.name; }

class BashTerminalCompletionTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(BashTerminalCompletionTest, CompletesAsTheUserSeesIt)
{
    TempFolder folder;
    const CliRun script = RunLoraModem({"--completion", "bash"});
    ASSERT_EQ(script.status, 0) << script.err;
    BashTerminal bash(folder.Write("lora-modem.bash", script.out));
    // The Enter at the end runs the function, so the words it prints show what completion left on
    // the line.
    bash.Type("lora-modem " + GetParam().keys + "\n");
    EXPECT_EQ(bash.NextCommandWords(), GetParam().words) << bash.Seen();
}

// With several candidates, Tab inserts nothing, so "lorawan.class=" stays as typed. A single one
// completes: "O" becomes "OTAA", and "A" becomes "ABP".
INSTANTIATE_TEST_SUITE_P(
    Cli, BashTerminalCompletionTest,
    ::testing::Values(
        TypedCase{"NameThenValue", "set lorawan.clas\tC", "<set><lorawan.class=C>"},
        TypedCase{"ValueFromItsList", "set lorawan.activation=O\t", "<set><lorawan.activation=OTAA>"},
        TypedCase{"SeveralValuesLeaveTheWordAlone", "set lorawan.class=\t", "<set><lorawan.class=>"},
        TypedCase{"ValueAfterAnother", "set lorawan.class=C lorawan.activation=A\t", "<set><lorawan.class=C><lorawan.activation=ABP>"},
        TypedCase{"FreeValueGetsNothing", "set lorawan.tx_interval_s=\t", "<set><lorawan.tx_interval_s=>"},
        TypedCase{"CommandStillCompletes", "rea\t", "<read>"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CompletionScriptTest, ZshFileIsACompletionFunction)
{
    const CliRun run = RunLoraModem({"--completion", "zsh"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("#compdef lora-modem\n"));
    TempFolder folder;
    // zsh -n only parses the file without running it. std::system returns 0 only for a clean exit.
    EXPECT_EQ(std::system(("zsh -n " + folder.Write("_lora-modem", run.out)).c_str()), 0);
    // An unknown shell name is bad usage: exit 2 with nothing on stdout.
    const CliRun other = RunLoraModem({"--completion", "fish"});
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.out, "");
}

} // namespace
