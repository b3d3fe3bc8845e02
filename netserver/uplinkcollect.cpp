#include "netserver/uplinkcollect.h"

#include <algorithm>
#include <chrono>
#include <optional>

UplinkCollection CollectUplinks(const MqttAccess &access, const std::string &devEui, const UplinkWait &wait)
{
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;
    UplinkCollection collection;
    std::optional<Clock::time_point> end; // none until subscribed
    std::optional<Clock::time_point> first;
    const auto onMessage = [&](const std::string &, const std::string &payload) {
        const MqttUplink uplink = ReadMqttUplink(payload);
        if (!uplink.error.empty()) ++collection.notJson;
        else if (IsUplinkOf(uplink, devEui)) collection.uplinks.push_back(*uplink.event);
        else return;
        const Clock::time_point now = Clock::now();
        if (!first) first = now;
        end = std::min(now + Ms(wait.silenceMs), *first + Ms(wait.afterFirstMs));
    };
    // Retained uplinks may come in the same breath as the grant, and have set the end already.
    const auto onSubscribed = [&] {
        if (!end) end = Clock::now() + Ms(wait.firstWaitMs);
    };
    // Until subscribed, FollowMqtt's own bound holds.
    collection.end = FollowMqtt(access, onMessage, [&] { return !end || Clock::now() < *end; }, onSubscribed);
    return collection;
}
