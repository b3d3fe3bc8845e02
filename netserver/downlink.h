#pragma once

#include <string>

#include "link/bytes.h"

// The body of a downlink queue request, written without blanks:
// {"deviceQueueItem":{"confirmed":false,"data":"<base64>","fPort":3}}
std::string BuildDownlinkBody(const bytes &data, bool confirmed, int fPort);
