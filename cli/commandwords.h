#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

// The words of argv that name a command ("ns", "send"), checked before the parser sees them:
// an unknown command or option is named (with the nearest command when one is close) instead
// of the parser's "A subcommand is required", and `help [COMMAND...]` becomes
// `COMMAND... --help`. Throws UsageError; returns the arguments the parser is to take.
std::vector<std::string> CheckedCommandWords(const CLI::App &app, std::vector<std::string> args);

// The commands of app, in the order they were added.
std::vector<const CLI::App *> CommandsOf(const CLI::App &app);
