// The bash and zsh completion that lora-modem writes for the package, run in the real shells.
#include <algorithm>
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
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A command line typed up to the cursor (%D is the test's folder), and what completion offers.
struct CompletionCase {
    const char *name;
    const char *shell;
    std::string line;
    std::vector<std::string> offered; // every one of these
    std::vector<std::string> notOffered;
};

std::ostream &operator<<(std::ostream &out, const CompletionCase &c) { return out << c.name; }

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {
protected:
    // The words the shell offers for line.
    std::vector<std::string> Offered(std::string line)
    {
        for (size_t at = line.find("%D"); at != std::string::npos; at = line.find("%D")) line.replace(at, 2, folder.Path(""));
        const std::string shell = GetParam().shell;
        const CliRun script = RunLoraModem({"--completion", shell});
        EXPECT_EQ(script.status, 0) << script.err;
        const std::string file = folder.Write("completion." + shell, script.out);
        folder.Write("line", line);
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
        CompletionCase{"ZshFile", "zsh", "lora-modem diff ", {"@file"}, {}},
        CompletionCase{"ZshPort", "zsh", "lora-modem --port ", {"@port"}, {}}));

TEST(CompletionScriptTest, ZshFileIsACompletionFunction)
{
    const CliRun run = RunLoraModem({"--completion", "zsh"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("#compdef lora-modem\n"));
    TempFolder folder;
    EXPECT_EQ(std::system(("zsh -n " + folder.Write("_lora-modem", run.out)).c_str()), 0);
    const CliRun other = RunLoraModem({"--completion", "fish"});
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.out, "");
}

} // namespace
