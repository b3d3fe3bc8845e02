/*
 * Checks the command words of argv before CLI11 parses them, moving down one command level per
 * word so each word is matched against the commands of the level reached so far. Options found on
 * that level or a parent are stepped over along with their value. A top-level "help" is moved to a
 * trailing --help. An unknown word throws a UsageError that names the nearest command.
 */
#include "cli/commandwords.h"

#include "cli/errors.h"
#include "cli/nearestword.h"

namespace {

// The option named by arg on app or, since options fall through, on one of its parents.
const CLI::Option *FindOption(const CLI::App &app, const std::string &arg)
{
    // Drops any "=value" so "--port=/dev/ttyUSB0" is looked up as "--port". With no '=', find
    // returns npos and substr keeps the whole word.
    const std::string name = arg.substr(0, arg.find('='));
    for (const CLI::App *level = &app; level; level = level->get_parent())
        if (const CLI::Option *option = level->get_option_no_throw(name)) return option;
    return nullptr;
}

const CLI::App *FindCommand(const CLI::App &app, const std::string &name)
{
    for (const CLI::App *command : CommandsOf(app))
        if (command->get_name() == name) return command;
    return nullptr;
}

// "unknown command 'ns sned'; did you mean 'ns send'?"
[[noreturn]] void RefuseCommand(const CLI::App &app, const std::string &prefix, const std::string &word)
{
    std::string message = "unknown command '" + prefix + word + "'";
    std::vector<std::string> names;
    for (const CLI::App *command : CommandsOf(app)) names.push_back(command->get_name());
    if (const std::string nearest = NearestWord(word, names); !nearest.empty())
        message += "; did you mean '" + prefix + nearest + "'?";
    throw UsageError(message + " (lora-modem --help lists the commands)");
}

} // namespace

// Passing a filter that accepts everything makes CLI11 return every subcommand; the no-argument
// form would list only the ones already parsed.
std::vector<const CLI::App *> CommandsOf(const CLI::App &app)
{
    return app.get_subcommands([](const CLI::App *) { return true; });
}

std::vector<std::string> CheckedCommandWords(const CLI::App &app, std::vector<std::string> args)
{
    const CLI::App *level = &app;
    std::string prefix;
    bool help = false;
    // The walk stops at a level with no commands, because the words after a leaf command are its
    // own positionals and options and are left for the parser.
    for (size_t i = 0; i < args.size() && !CommandsOf(*level).empty(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--") break;
        if (arg.starts_with("-") && arg.size() > 1) {
            const CLI::Option *option = FindOption(*level, arg);
            if (!option) throw UsageError("unknown option '" + arg + "' (lora-modem --help lists the options)");
            // Here "--port /dev/ttyUSB0 read" skips "/dev/ttyUSB0", so "read" is the next word
            // checked as a command.
            if (option->get_items_expected_max() > 0 && arg.find('=') == std::string::npos) ++i; // its value
            continue;
        }
        // "lora-modem help ns send" drops "help", walks ns and send, and returns "ns send --help".
        // The i-- keeps the index on the word that moved into the erased slot.
        if (level == &app && arg == "help" && !help) {
            help = true;
            args.erase(args.begin() + static_cast<long>(i--));
            continue;
        }
        const CLI::App *command = FindCommand(*level, arg);
        if (!command) RefuseCommand(*level, prefix, arg);
        level = command;
        prefix += arg + " ";
    }
    if (help) args.push_back("--help");
    return args;
}
