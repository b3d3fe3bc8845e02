#pragma once

#include <chrono>

#include "link/bytes.h"

// Waiting on the far side of a pty without sleeping a fixed time: each returns as soon as the
// bytes are there, or after limit (a bound for a broken test, never reached by a passing one).
constexpr std::chrono::milliseconds kProbeLimit{3000};

// True once at least count bytes are waiting to be read on fd.
bool WaitForInput(int fd, int count, std::chrono::milliseconds limit = kProbeLimit);

// Up to count bytes read from fd, as many as arrived within limit.
bytes ReadBytes(int fd, size_t count, std::chrono::milliseconds limit = kProbeLimit);

// Writes all of data to fd.
void WriteBytes(int fd, const bytes &data);
