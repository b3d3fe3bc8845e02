#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/bytes.h"

// One event of a device's event stream, read as JSON: the stream is one {"result":{...}}
// object per line, the event's details a JSON text inside the string "payloadJSON".
struct EventRecord {
    std::string time;                // "publishedAt", else the best gateway's time
    std::string type;                // "up", "join", "error", ...
    std::optional<long long> fCnt;   // frame counter
    std::optional<double> rssi, snr; // of the gateway that heard the frame best
    std::optional<bytes> data;       // decoded "data"; none for a JSON null or no member
    bool dataBroken = false;         // "data" was there but no base64
    std::string error;               // "error" of an error event
};

// The events in stream order. Lines that are no event are skipped; broken counts them.
struct EventRecords {
    std::vector<EventRecord> events;
    size_t broken = 0;
};

EventRecords ReadEventRecords(const std::string &stream);
