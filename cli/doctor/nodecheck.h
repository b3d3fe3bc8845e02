#pragma once

#include <string>

#include "cli/doctor/doctorcheck.h"

// The device node of a local port: there, a serial port, open to this user, held by no other
// program. Adds its checks; false when one failed.
bool CheckNode(const std::string &path, DoctorFindings &findings);
