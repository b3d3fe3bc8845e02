#pragma once

#include <string>

#include "cli/doctor/doctorcheck.h"
#include "cli/modemsession.h"

// The line itself: opens port (through the serial server, for a remote one) and reads the
// modem's about text at address, one harmless read. Adds its checks and, when the modem
// answers, its identity; false when the modem did not answer.
bool CheckLine(const std::string &port, int address, const LineHandling &handling, DoctorFindings &findings);
