/*
 * Picks the channel for watching a device's join: a broker when one applies, otherwise the
 * server's REST event stream, which v4 servers lack. server() is called only when no broker
 * applies.
 */
#include "cli/joinwatch.h"

#include "cli/errors.h"
#include "cli/serversettings.h"
#include "netserver/serverapi.h"
#include "netserver/urls.h"

JoinOutcome WatchJoin(const std::string &mqttUrl, const std::function<NetServerAccess()> &server,
                      const JoinWatch &watch)
{
    if (const std::optional<MqttAccess> broker = BrokerAccess(mqttUrl, watch.devEui))
        return WaitForJoinOverMqtt(*broker, watch);
    const NetServerAccess access = server();
    if (access.api == NetApi::V4) throw UsageError(NoRestEventStreamText("--mqtt"));
    return WaitForJoinOverStream(EventsUrl(access.baseUrl, watch.devEui), access.token, access.limits, watch);
}
