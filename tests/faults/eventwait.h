#pragma once

#include <functional>

// Runs the window's event loop (its timers included) until done() holds; false when limitMs
// passed first.
bool WaitUntil(const std::function<bool()> &done, int limitMs);
