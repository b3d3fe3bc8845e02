#pragma once

#include <string>

#include "cli/doctor/doctorcheck.h"

// The adapter behind a local port that opens: its driver and maker, how long it holds received
// bytes back, and its RS-485 mode. Adds its checks; none of them stops the walk.
void CheckAdapter(const std::string &path, const std::string &sysfs, DoctorFindings &findings);
