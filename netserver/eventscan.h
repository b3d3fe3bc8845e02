#pragma once

#include <string>
#include <vector>

#include "netserver/eventrecords.h"

// The lines that an event stream answer gives the events output.
struct EventScan {
    // Each "<number>. <type>  <time>  <data> <error>" in the order they are inserted at the top
    // of the output, so the last one ends up first. Lines of spaces only are left out; their
    // number is used up all the same.
    std::vector<std::string> lines;
    bool failed = false; // the scan broke off (out of memory); lines holds what came before
};

// Scans the answer with plain substring searches, not as JSON: the events' payloads are JSON
// inside JSON strings, and the backslashes of their escaped quotes are removed first. An uplink
// whose gateway time is null or missing shows its publishedAt instead.
EventScan ScanEvents(const std::string &answer);

// The same lines for events read as records (uplinks from the broker), numbered in their order:
// a missing "data" shows as NULL, as a JSON null does.
EventScan UplinkLines(const std::vector<EventRecord> &uplinks);
