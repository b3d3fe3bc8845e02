#pragma once

#include <functional>
#include <optional>
#include <string>

#include "netserver/eventrecords.h"
#include "netserver/mqttfollow.h"
#include "netserver/restrequest.h"

// How one device's wait for its join ended.
struct JoinOutcome {
    enum class End { Joined, Refused, NotJoined, Stopped, Failed };
    End end = End::NotJoined;
    std::string time;                // Joined: the server's time of the event, else when it arrived (UTC)
    std::optional<double> rssi, snr; // Joined: the best gateway's, when an event named them
    std::string devAddr;             // Joined by OTAA: the DevAddr the server gave, upper-case hex
    std::string text;                // Refused: the server's own words; Failed: why the wait broke off
};

// What the wait looks for, and for how long.
struct JoinWatch {
    std::string devEui;
    bool abp = false;    // the device does not join: its first uplink shows it on the network
    double seconds = 60; // counted from the end of start
    // Called once the device's events are being followed (a modem restarts here, so that no event
    // of its join can come before); a failure's text ends the wait as Failed.
    std::function<std::string()> start;
    std::function<bool()> keepGoing; // false: Stopped (Ctrl-C)
};

// Decides from a device's events, in the order they arrive. OTAA: a join event (v4's has no
// gateway, so the uplink that comes with it gives the RSSI and SNR); ABP: the first uplink. A
// join refused: a log event of level ERROR (v4) or an error event (v3) whose code is OTAA (a
// DevNonce used before) or UPLINK_MIC (v4's words for a join-request whose MIC fails).
class JoinTracker {
public:
    explicit JoinTracker(bool abp) : abp_(abp) {}
    // True once the outcome is known. receivedAt stands for the time of an event without one.
    bool Take(const EventRecord &event, const std::string &receivedAt);
    // The outcome now: NotJoined while nothing decided it.
    const JoinOutcome &Outcome() const { return outcome_; }

private:
    bool abp_;
    bool decided_ = false;
    JoinOutcome outcome_;
    std::optional<EventRecord> lastUplink_;
};

// The wait through the server's MQTT integration: every event of the device, on access.topic with
// its last level "up" widened to all events, the event's kind named by the topic's last level.
JoinOutcome WaitForJoinOverMqtt(const MqttAccess &access, const JoinWatch &watch);

// The wait through v3's REST event stream of the device at url.
JoinOutcome WaitForJoinOverStream(const std::string &url, const std::string &token, const RestLimits &limits,
                                  const JoinWatch &watch);

// "did not join within 30 s"
std::string NotJoinedText(double seconds);
// "joined 2026-12-18T02:40:12Z rssi=-57 snr=9.5 dev_addr=01AB23CD": what a done line says of a join.
std::string JoinedText(const JoinOutcome &outcome);
