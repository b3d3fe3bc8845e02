#pragma once

#include <string>

#include "link/bytes.h"
#include "netserver/serverapi.h"

// The body of a downlink queue request, written without blanks:
// v3 {"deviceQueueItem":{"confirmed":false,"data":"<base64>","fPort":3}}
// v4 {"queueItem":{"confirmed":false,"fPort":3,"data":"<base64>"}}
std::string BuildDownlinkBody(const bytes &data, bool confirmed, int fPort, NetApi api = NetApi::V3);

// What the server answers a queued downlink with: v3 the frame counter ("fcnt=N"), v4 the
// queue item's id ("id=UUID"); empty when the answer holds neither.
std::string QueuedItemText(const std::string &answer, NetApi api);
