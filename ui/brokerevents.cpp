/*
 * Links the installation's MQTT settings to the uplink collector. It builds one device's broker
 * access, then turns the collected uplinks into event lines and a single status text. A failed
 * read takes precedence over non-JSON uplinks, and either one over the OK or empty status.
 */
#include "ui/brokerevents.h"

#include <cctype>

#include "netserver/eventscan.h"
#include "netserver/restrequest.h"
#include "netserver/uplinkcollect.h"

MqttAccess BrokerAccessOf(const InstallSettings &settings, const std::string &devEui)
{
    return MqttAccess{settings.mqttUrl.toStdString(), settings.mqttUser.toStdString(),
                      settings.mqttPassword.toStdString(), UplinkTopic(devEui, settings.mqttTopic.toStdString())};
}

BrokerEvents ReadBrokerEvents(const MqttAccess &access, const std::string &devEui)
{
    const UplinkCollection collection = CollectUplinks(access, devEui);
    BrokerEvents events;
    events.lines = UplinkLines(collection.uplinks).lines;
    if (!collection.end.ok) {
        events.status = collection.end.failure;
    } else if (collection.notJson > 0) {
        // The integration sends protobuf: nothing can be shown until it is switched to JSON.
        events.status = kNotJsonUplinkText;
        // The non-JSON text is capitalised here to start the status line. Indexing [0] needs that
        // text to be non-empty.
        events.status[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(events.status[0])));
    } else {
        events.status = collection.uplinks.empty() ? kNoEventsText : kRequestOkText;
    }
    return events;
}
