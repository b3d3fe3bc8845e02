#include "cli/commandwords.h"

#include <algorithm>
#include <numeric>

#include "cli/errors.h"

namespace {

// The option named by arg on app or, since options fall through, on one of its parents.
const CLI::Option *FindOption(const CLI::App &app, const std::string &arg)
{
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

size_t Distance(const std::string &a, const std::string &b)
{
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "unknown command 'ns sned'; did you mean 'ns send'?"
[[noreturn]] void RefuseCommand(const CLI::App &app, const std::string &prefix, const std::string &word)
{
    std::string message = "unknown command '" + prefix + word + "'";
    const CLI::App *nearest = nullptr;
    size_t best = 3; // farther than two edits is no typo
    for (const CLI::App *command : CommandsOf(app)) {
        const size_t distance = Distance(word, command->get_name());
        if (distance < best) best = distance, nearest = command;
    }
    if (nearest) message += "; did you mean '" + prefix + nearest->get_name() + "'?";
    throw UsageError(message + " (lora-modem --help lists the commands)");
}

} // namespace

std::vector<const CLI::App *> CommandsOf(const CLI::App &app)
{
    return app.get_subcommands([](const CLI::App *) { return true; });
}

std::vector<std::string> CheckedCommandWords(const CLI::App &app, std::vector<std::string> args)
{
    const CLI::App *level = &app;
    std::string prefix;
    bool help = false;
    for (size_t i = 0; i < args.size() && !CommandsOf(*level).empty(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--") break;
        if (arg.starts_with("-") && arg.size() > 1) {
            const CLI::Option *option = FindOption(*level, arg);
            if (!option) throw UsageError("unknown option '" + arg + "' (lora-modem --help lists the options)");
            if (option->get_items_expected_max() > 0 && arg.find('=') == std::string::npos) ++i; // its value
            continue;
        }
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
