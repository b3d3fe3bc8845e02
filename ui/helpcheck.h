#pragma once

#include "ui/munit.h"

// Starts the window with the given options, releases F1 on it as a user would, and reports on
// stdout the help file the window would open and, on the next line, the language the page is
// written in ("language: en"), or on stderr the message it would show instead.
// Returns the exit status: 0 when a help page was found.
int RunHelpCheck(TmFormOptions options);
