#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/bytes.h"

// One event of a device's event stream, read as JSON: the stream is one {"result":{...}}
// object per line, the event's details a JSON text inside the string "payloadJSON".
struct EventRecord {
    std::string time;                // "publishedAt", else the best gateway's time
    std::string type;                // "up", "join", "error", ...
    std::optional<long long> fCnt;   // frame counter
    std::optional<long long> fPort;  // of an uplink read from MQTT
    std::optional<double> rssi, snr; // of the gateway that heard the frame best
    std::optional<bytes> data;       // decoded "data"; none for a JSON null or no member
    bool dataBroken = false;         // "data" was there but no base64
    std::string error;               // "error" of an error event, v4's "description" of a log event
    std::string code;                // v4's "code" of a log event, v3's "type" of an error event ("OTAA")
    std::string level;               // v4's "level" of a log event ("ERROR")
    std::string devAddr;             // "devAddr" of a join or uplink, upper-case hex
};

// The events in stream order. Lines that are no event are skipped; broken counts them.
struct EventRecords {
    std::vector<EventRecord> events;
    size_t broken = 0;
};

EventRecords ReadEventRecords(const std::string &stream);

// An uplink as the server's MQTT integration publishes it, in one of its JSON forms: v4's
// (deviceInfo.devEui, time, rxInfo[].rssi and snr, an snr of 0 left out), v3's json_v3 (devEUI in
// hex, rxInfo[].rssi and loRaSNR) or v3's json (devEUI and gatewayID in base64, publishedAt).
// The time is the server's ("time"), else the best gateway's, else "publishedAt". devEui comes
// in lower-case hex. A payload that is no JSON object (protobuf) fills error instead.
struct MqttUplink {
    std::optional<EventRecord> event;
    std::string devEui;
    std::string error;
};
MqttUplink ReadMqttUplink(const std::string &payload);
// Any event of the integration in the same forms, its type ("up", "join", "log", "error") named
// by the topic. v3's join event has no time of its own: its time stays empty.
MqttUplink ReadMqttEvent(const std::string &payload, const std::string &type);
// An uplink to show for devEui (hex, either letter case): a topic of the settings' own may carry
// other devices' uplinks, while one whose DevEUI cannot be read is taken as the topic's.
bool IsUplinkOf(const MqttUplink &uplink, const std::string &devEui);
inline constexpr const char *kNotJsonUplinkText =
    "an uplink arrived that is not JSON (protobuf?): set the server's MQTT integration to JSON "
    "(v4: json=true under [integration.mqtt]; v3: marshaler=\"json\")";

// The same reading of a stream that arrives in pieces: each piece yields the events of the lines
// it completes. Only the unfinished last line is kept; one longer than kStreamMaxBytes is
// dropped (and counted broken) instead of growing without bound.
class EventStreamReader {
public:
    EventRecords Feed(std::string_view piece);
    EventRecords Finish(); // the last line, when the stream did not end with a line break

private:
    void TakeLine(std::string_view line, EventRecords &records) const;

    std::string pending;
    bool droppingLine = false; // the rest of a line that was too long
};
