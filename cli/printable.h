#pragma once

#include <string>

// Text from a device or a server on one terminal line: control characters become blanks, so
// that they cannot break lines or steer the terminal.
std::string Printable(std::string text);
