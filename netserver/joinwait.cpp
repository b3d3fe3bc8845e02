/*
 * Waits for a device to join, reading its events either from MQTT or from the server's event
 * stream and handing each one to a JoinTracker that decides the outcome. Both waits share the same
 * pieces. A Deadline starts only once Start has run the watch's start callback. A keepGoing check
 * ends the follow when the join is decided, a failure is set, the deadline has passed or the
 * caller stops. Ended turns the tracker's state and any failure into the final JoinOutcome.
 */
#include "netserver/joinwait.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string Number(double value)
{
    char text[32];
    // Whole numbers print without a decimal point, so 30.0 gives "30"; other values use %g, so 2.5
    // gives "2.5".
    std::snprintf(text, sizeof text, value == std::floor(value) ? "%.0f" : "%g", value);
    return text;
}

bool RefusesJoin(const EventRecord &event)
{
    const bool error = event.type == "error" || (event.type == "log" && event.level == "ERROR");
    return error && (event.code == "OTAA" || event.code == "UPLINK_MIC");
}

std::string LastLevel(const std::string &topic)
{
    const size_t slash = topic.rfind('/');
    return slash == std::string::npos ? topic : topic.substr(slash + 1);
}

std::string AllEventsTopic(const std::string &uplinkTopic)
{
    // Replaces the final "up" with the MQTT wildcard, so ".../event/up" becomes ".../event/+" and
    // join, log and error events arrive as well.
    if (uplinkTopic.ends_with("/up")) return uplinkTopic.substr(0, uplinkTopic.size() - 2) + "+";
    return uplinkTopic;
}

// The bound, once start has run.
class Deadline {
public:
    explicit Deadline(double seconds) : seconds_(seconds) {}
    void Begin() { end_ = Clock::now() + std::chrono::milliseconds(std::lround(seconds_ * 1000)); }
    // Before Begin no end is set, so the deadline never passes while start is still running.
    bool Passed() const { return end_ && Clock::now() >= *end_; }

private:
    double seconds_;
    std::optional<Clock::time_point> end_;
};

// Runs start; the bound counts from its end.
void Start(const JoinWatch &watch, Deadline &deadline, std::string &failure)
{
    if (watch.start) failure = watch.start();
    deadline.Begin();
}

JoinOutcome Ended(const JoinTracker &tracker, const JoinWatch &watch, const std::string &failure, bool decided)
{
    JoinOutcome outcome = tracker.Outcome();
    // A decision or a seen join wins over any failure, stop or time-out.
    if (decided || outcome.end == JoinOutcome::End::Joined) return outcome;
    // A failure outranks a stop by the caller, which in turn outranks a time-out.
    if (!failure.empty()) return {JoinOutcome::End::Failed, {}, {}, {}, {}, failure};
    if (watch.keepGoing && !watch.keepGoing()) return {JoinOutcome::End::Stopped, {}, {}, {}, {}, {}};
    outcome.text = NotJoinedText(watch.seconds);
    return outcome;
}

} // namespace

bool JoinTracker::Take(const EventRecord &event, const std::string &receivedAt)
{
    if (decided_) return true;
    const auto takeGateway = [this](const EventRecord &heard) {
        outcome_.rssi = heard.rssi;
        outcome_.snr = heard.snr;
    };
    // A refusal counts only before a join has been seen; its text is the event's error, else its
    // code.
    if (RefusesJoin(event) && outcome_.end != JoinOutcome::End::Joined) {
        outcome_ = {JoinOutcome::End::Refused, {}, {}, {}, {}, event.error.empty() ? event.code : event.error};
        return decided_ = true;
    }
    // With OTAA the join event decides. Gateway values come from the event itself, else from the
    // last uplink; with neither, it stays undecided until the next uplink supplies them.
    if (event.type == "join" && !abp_) {
        outcome_.end = JoinOutcome::End::Joined;
        outcome_.time = event.time.empty() ? receivedAt : event.time;
        outcome_.devAddr = event.devAddr;
        if (event.rssi) takeGateway(event);
        else if (lastUplink_) takeGateway(*lastUplink_);
        else return false;
        return decided_ = true;
    }
    if (event.type != "up") return false;
    // With ABP there is no join, so the first uplink counts as joined.
    if (abp_) {
        outcome_.end = JoinOutcome::End::Joined;
        outcome_.time = event.time.empty() ? receivedAt : event.time;
        takeGateway(event);
        return decided_ = true;
    }
    // Kept so that a later join event without gateway values can borrow them.
    lastUplink_ = event;
    if (outcome_.end != JoinOutcome::End::Joined) return false;
    takeGateway(event);
    return decided_ = true;
}

JoinOutcome WaitForJoinOverMqtt(const MqttAccess &access, const JoinWatch &watch)
{
    MqttAccess events = access;
    events.topic = AllEventsTopic(access.topic);
    JoinTracker tracker(watch.abp);
    Deadline deadline(watch.seconds);
    std::string failure;
    bool decided = false;
    const auto onMessage = [&](const std::string &topic, const std::string &payload) {
        // The topic's last level names the event type.
        const MqttUplink read = ReadMqttEvent(payload, LastLevel(topic));
        if (!read.error.empty()) failure = read.error; // protobuf: no event of it can be read
        // Events of other devices on a shared topic are left out.
        if (read.event && IsUplinkOf(read, watch.devEui) && tracker.Take(*read.event, UtcNow())) decided = true;
    };
    const MqttEnd ended = FollowMqtt(
        events, onMessage,
        [&] { return !decided && failure.empty() && !deadline.Passed() && (!watch.keepGoing || watch.keepGoing()); },
        [&] { Start(watch, deadline, failure); });
    // A broker failure replaces any failure read from a payload.
    if (!ended.ok) failure = ended.failure;
    return Ended(tracker, watch, failure, decided);
}

JoinOutcome WaitForJoinOverStream(const std::string &url, const std::string &token, const RestLimits &limits,
                                  const JoinWatch &watch)
{
    JoinTracker tracker(watch.abp);
    Deadline deadline(watch.seconds);
    std::string failure;
    bool decided = false;
    EventStreamReader reader;
    StreamFollower follower;
    follower.onData = [&](std::string_view piece) {
        for (const EventRecord &event : reader.Feed(piece).events)
            if (tracker.Take(event, UtcNow())) decided = true;
    };
    follower.keepGoing = [&] {
        return !decided && failure.empty() && !deadline.Passed() && (!watch.keepGoing || watch.keepGoing());
    };
    // The server takes the device's events from the moment it has the request; v3 holds the
    // status line back until the first event, so the request going out is the moment to start.
    follower.onSent = [&] { Start(watch, deadline, failure); };
    RestReply reply;
    // When the follow fails before a decision or an earlier failure, the reply's failure text is
    // used, else the closed-stream text.
    if (!FollowStream(url, token, follower, [](const std::string &) {}, limits, &reply) && failure.empty() && !decided)
        failure = reply.failureText.empty() ? kStreamClosedText : reply.failureText;
    return Ended(tracker, watch, failure, decided);
}

std::string NotJoinedText(double seconds)
{
    return "did not join within " + Number(seconds) + " s";
}

std::string JoinedText(const JoinOutcome &outcome)
{
    std::string text = "joined " + outcome.time;
    if (outcome.rssi) text += " rssi=" + Number(*outcome.rssi);
    if (outcome.snr) text += " snr=" + Number(*outcome.snr);
    if (!outcome.devAddr.empty()) text += " dev_addr=" + outcome.devAddr;
    return text;
}
