/*
 * Builds bash or zsh completion script text from the CLI11 command tree and the parameter table.
 * Collect flattens the tree into levels keyed by space-joined paths. CandidateFunction turns each
 * level into case arms of one POSIX shell function, which walks the typed words to find the
 * command path. That function then prints option names, command names or parameter names, or one
 * of the markers @file, @dir, @port or @none. The shell-specific tails kBash and kZsh call the
 * function and map each marker to their own file or port completion, and CompletionScript joins a
 * header, the function and the tail.
 */
#include "cli/completion.h"

#include <algorithm>
#include <set>
#include <vector>

#include "cli/commandwords.h"
#include "device/parameters.h"

namespace {

// One command of the tree with its path; the generated arms compare cmdpath against this path.
struct Level {
    std::string path; // "ns send"; empty for the program itself
    const CLI::App *app;
};

// Depth-first, parent before children, so levels[0] is the program itself with an empty path, and
// "ns" comes before "ns send".
void Collect(const CLI::App &app, const std::string &path, std::vector<Level> &levels)
{
    levels.push_back({path, &app});
    for (const CLI::App *command : CommandsOf(app))
        Collect(*command, path.empty() ? command->get_name() : path + " " + command->get_name(), levels);
}

// Joins with single spaces and no leading space; an empty list gives an empty string.
std::string Words(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The option names of app and of its parents (their options fall through to it).
std::vector<std::string> OptionNames(const CLI::App &app)
{
    std::vector<std::string> names;
    for (const CLI::App *level = &app; level; level = level->get_parent())
        for (const CLI::Option *option : level->get_options()) {
            if (option->get_group().empty()) continue; // hidden
            for (const std::string &name : option->get_lnames()) names.push_back("--" + name);
            for (const std::string &name : option->get_snames()) names.push_back("-" + name);
        }
    std::vector<std::string> once; // --help is on every level
    for (const std::string &name : names)
        if (std::ranges::count(once, name) == 0) once.push_back(name);
    return once;
}

// What the value of an option or positional is: a port, a file, a folder, or nothing to offer.
std::string ValueKind(const CLI::Option &option)
{
    // PATH is tested first, so a PATH-typed value completes from the port list. A type holding
    // "FILE" or a dot, or a positional named FILE, IN or OUT, is a file. Anything else gives an
    // empty string, which callers turn into @none or plain words.
    const std::string type = option.get_type_name();
    const std::string name = option.get_name(true);
    if (type == "PATH") return "@port";
    if (type == "DIR") return "@dir";
    if (type.find("FILE") != std::string::npos || type.find('.') != std::string::npos || name == "FILE" ||
        name == "IN" || name == "OUT")
        return "@file";
    return "";
}

// The case arms that offer, after "NAME=", the values of a parameter that has a list of them
// (as whole words, for the shell's own prefix match); a free value gets nothing.
std::string ValueCases()
{
    std::string cases;
    for (const Parameter &parameter : Parameters()) {
        // Only configured parameters with a choice list get an arm. A parameter P with choices a
        // and b yields "P=*) echo P=a P=b ;;".
        if (!parameter.configured || parameter.rule.choices.empty()) continue;
        std::vector<std::string> words;
        for (const char *choice : parameter.rule.choices) words.push_back(std::string(parameter.name) + "=" + choice);
        cases += "            " + std::string(parameter.name) + "=*) echo " + Words(words) + " ;;\n";
    }
    // The catch-all arm comes last so each named arm is tried first; any other NAME= prints @none,
    // so free values get no candidates.
    return cases + "            *=*) echo @none ;;\n";
}

// With toSet, only configured parameters are listed, each with "=" appended, for set's NAME=VALUE;
// otherwise every name is listed bare.
std::string ParameterNames(bool toSet)
{
    std::vector<std::string> names;
    for (const Parameter &parameter : Parameters())
        if (!toSet || parameter.configured) names.push_back(std::string(parameter.name) + (toSet ? "=" : ""));
    return Words(names);
}

// A POSIX shell function that both shells run: given the index of the word being completed
// and the words, it prints the candidates one a line, or @file, @dir or @port for the shell's
// own file completion or the port list.
std::string CandidateFunction(const CLI::App &app)
{
    std::vector<Level> levels;
    Collect(app, "", levels);
    // Long names of value-taking options across all levels. The set removes duplicates and sorts
    // them, and it feeds both the skip pattern and the value arms after the loop.
    std::set<std::string> valued;
    // The generated loop skips word 0, the program name. For each later word before the cursor it
    // either skips the value of a valued option, ignores another option, or extends cmdpath when a
    // "path:word" arm matches. Because shell case takes the first matching arm, the option arms
    // must come before the command arms.
    std::string script = "__lora_modem_candidates() {\n"
                         "    local cword=$1 n=0 skip=0 cmdpath= prev= cur= word\n"
                         "    shift\n"
                         "    for word in \"$@\"; do\n"
                         "        if [ \"$n\" -eq \"$cword\" ]; then cur=$word; break; fi\n"
                         "        if [ \"$n\" -gt 0 ]; then\n"
                         "            if [ \"$skip\" -eq 1 ]; then skip=0\n"
                         "            else\n"
                         "                case \"$cmdpath:$word\" in\n";
    std::string valueCases, optionCases, wordCases, commandCases;
    for (const Level &level : levels) {
        // At the top level "":ns sets cmdpath to "ns"; at level "ns", "ns:send" sets it to "ns
        // send".
        for (const CLI::App *command : CommandsOf(*level.app))
            commandCases += "                    \"" + level.path + ":" + command->get_name() + "\") cmdpath=\"" +
                            (level.path.empty() ? "" : level.path + " ") + command->get_name() + "\" ;;\n";
        for (const CLI::Option *option : level.app->get_options()) {
            // Hidden options and flags are skipped: only options that take a value need an arm to
            // complete or skip that value.
            if (option->get_group().empty() || option->get_items_expected_max() == 0) continue;
            // A pure positional has no --name to match; a positional that also has a long name is
            // kept.
            if (option->get_positional() && !option->nonpositional()) continue;
            for (const std::string &name : option->get_lnames())
                if (valued.insert("--" + name).second)
                    valueCases += "        --" + name + ") echo " + (ValueKind(*option).empty() ? "@none" : ValueKind(*option)) + " ;;\n";
        }
        // Shown when the word at the cursor starts with "-", for the cmdpath reached.
        optionCases += "        \"" + level.path + "\") echo " + Words(OptionNames(*level.app)) + " ;;\n";
        std::vector<std::string> commands;
        for (const CLI::App *command : CommandsOf(*level.app)) commands.push_back(command->get_name());
        std::string words = Words(commands);
        std::string offer; // a whole shell command, where echoing words is not enough
        for (const CLI::Option *option : level.app->get_options()) {
            // Only the first positional decides what the level offers.
            if (!option->get_positional() || option->nonpositional()) continue;
            const std::string name = option->get_name(true);
            // NAME offers every parameter name. NAME=VALUE gets a nested case on cur: a choice
            // after "NAME=", otherwise the configured names with "=".
            if (name == "NAME") words = ParameterNames(false);
            else if (name == "NAME=VALUE")
                offer = "\n        case $cur in\n" + ValueCases() + "            *) echo " + ParameterNames(true) +
                        " ;;\n        esac\n        ";
            else if (!ValueKind(*option).empty()) words = ValueKind(*option);
            break; // the first positional decides
        }
        // Only the top level offers "help", the one place CheckedCommandWords accepts it.
        if (level.path.empty()) words += " help";
        wordCases += "        \"" + level.path + "\") " + (offer.empty() ? "echo " + words : offer) + " ;;\n";
    }
    std::string valued_names;
    // For valued {"--file","--port"} this builds "*:--file|*:--port", so the word after either is
    // skipped at any cmdpath.
    for (const std::string &name : valued) valued_names += (valued_names.empty() ? "*:" : "|*:") + name;
    // After the loop, if prev is a valued option, its arm prints that value's kind and the
    // function returns. Otherwise prev is cleared and completion falls through to options or
    // words.
    script += "                    " + (valued_names.empty() ? std::string("*:--") : valued_names) +
              ") skip=1 ;;\n"
              "                    *:-*) ;;\n"
              "                    :help) cmdpath=help ;;\n"
              "                    help:*) ;;\n" +
              commandCases +
              "                esac\n"
              "            fi\n"
              "        fi\n"
              "        prev=$word\n"
              "        n=$((n + 1))\n"
              "    done\n"
              "    case $prev in\n" +
              valueCases +
              "        *) prev= ;;\n"
              "    esac\n"
              "    [ -n \"$prev\" ] && return 0\n"
              "    case $cur in\n"
              "    -*)\n"
              "        case $cmdpath in\n" +
              optionCases +
              "        esac\n"
              "        return 0 ;;\n"
              "    esac\n"
              "    case $cmdpath in\n"
              "        help) echo " + Words([&] {
                  // After "help", the top-level command names are offered.
                  std::vector<std::string> names;
                  for (const CLI::App *command : CommandsOf(app)) names.push_back(command->get_name());
                  return names;
              }()) + " ;;\n" +
              wordCases +
              "    esac\n"
              "}\n"
              "\n"
              "# The ports lora-modem itself would list: the lines of `lora-modem ports` that name one.\n"
              "__lora_modem_ports() {\n"
              "    command lora-modem ports 2>/dev/null | while IFS= read -r line; do\n"
              "        case $line in\n"
              "            \"  by-id: \"*) echo \"${line#  by-id: }\" ;;\n"
              "            \"  by-path: \"*) echo \"${line#  by-path: }\" ;;\n"
              "            \" \"*) ;;\n"
              "            *) echo \"$line\" ;;\n"
              "        esac\n"
              "    done\n"
              "}\n";
    return script;
}

// Splits the text up to the cursor into words and adds an empty word when the line ends in a
// space, so the word at the cursor is a new one. The candidate function's first output word then
// picks file, directory, port or plain-word completion. read -ra splits on IFS, so a quoted word
// holding spaces counts as several.
const char *kBash = R"sh(
_lora_modem() {
    local line=${COMP_LINE:0:$COMP_POINT} cur
    local -a words candidates
    read -ra words <<< "$line"
    [[ -z $line || $line == *[[:space:]] ]] && words+=("")
    cur=${words[${#words[@]} - 1]}
    candidates=($(__lora_modem_candidates $((${#words[@]} - 1)) "${words[@]}"))
    case ${candidates[0]} in
        @none) COMPREPLY=() ;;
        @file) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")) ;;
        @dir) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")) ;;
        @port) COMPREPLY=($(compgen -W "$(__lora_modem_ports)" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "${candidates[*]}" -- "$cur")) ;;
    esac
    # NAME= waits for its value.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    # Readline replaces only what follows the word's last break character ("=", ":"), so that
    # part is all a candidate may bring.
    if [[ -n ${COMP_WORDBREAKS-} && $cur == *[$COMP_WORDBREAKS]* ]]; then
        local kept=${cur%"${cur##*[$COMP_WORDBREAKS]}"}
        COMPREPLY=("${COMPREPLY[@]#"$kept"}")
    fi
    return 0
}
complete -F _lora_modem lora-modem
)sh";

// CURRENT is zsh's 1-based index of the word at the cursor, so CURRENT - 1 is the 0-based index
// the candidate function counts with. ${=...} splits its output on whitespace. Candidates ending
// in "=" are added with an empty suffix so no space follows them. The last line runs the function
// when zsh loads this file as the lora-modem completion.
const char *kZsh = R"sh(
_lora_modem() {
    local -a candidates
    candidates=(${=$(__lora_modem_candidates $((CURRENT - 1)) "${words[@]}")})
    case $candidates[1] in
        @none) return 1 ;;
        @file) _files ;;
        @dir) _files -/ ;;
        @port) compadd -- ${(f)"$(__lora_modem_ports)"} ;;
        *)
            compadd -S '' -- ${(M)candidates:#*=}
            compadd -- ${candidates:#*=} ;;
    esac
}

_lora_modem "$@"
)sh";

} // namespace

// zsh's compinit picks up a completion file only when its first line is "#compdef lora-modem", so
// that line comes before the header. Any shell but bash or zsh gets an empty string.
std::string CompletionScript(const CLI::App &app, const std::string &shell)
{
    const std::string header = "# " + shell + " completion for lora-modem, written by lora-modem --completion " + shell +
                               " from its own command table.\n";
    if (shell == "bash") return header + CandidateFunction(app) + kBash;
    if (shell == "zsh") return "#compdef lora-modem\n" + header + CandidateFunction(app) + kZsh;
    return "";
}
