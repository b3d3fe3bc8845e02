#pragma once

#include <chrono>
#include <string>

// How long opening a serial server's port may take, connection and line set-up together.
constexpr std::chrono::seconds kRemoteOpenLimit{5};

// Resolves host and connects to it over TCP before deadline. Returns a non-blocking,
// close-on-exec socket, or -1 with the cause in the user's words ("connection refused", ...).
int ConnectBefore(const std::string &host, const std::string &service,
                  std::chrono::steady_clock::time_point deadline, std::string &cause);
