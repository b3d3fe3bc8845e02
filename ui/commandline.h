#pragma once

#include <optional>

// The options the configurator answers without starting the toolkit, so without a display:
// --version and --help (or -h) as the only argument. Prints the answer on stdout and gives the
// exit status; nullopt for every other command line, which starts the window as before (the
// one argument naming the file whose version block gives the title).
std::optional<int> AnswerInfoOption(int argc, char **argv);

// As the only argument: start the window, press F1 on the page in front, print the help file
// it finds and end (status 0), or print why none is found (status 1). For installation checks.
inline constexpr const char *kCheckHelpOption = "--check-help";
