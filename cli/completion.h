#pragma once

#include <CLI/CLI.hpp>

#include <string>

// The shell completion of lora-modem for "bash" or "zsh", written from the same command table
// as the help (app's commands, options and positionals) and the parameter table: commands,
// options, parameter names, files where a file is asked for, and the ports `lora-modem ports`
// lists. Empty for another shell.
std::string CompletionScript(const CLI::App &app, const std::string &shell);
