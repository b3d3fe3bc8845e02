#pragma once

#include <functional>
#include <string>

// Where the lower layers send the texts meant for the window's status line.
using StatusSink = std::function<void(const std::string &)>;
