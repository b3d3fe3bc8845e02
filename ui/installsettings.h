#pragma once

#include <QString>
#include <QStringList>

#include "link/echomode.h"
#include "netserver/serversettings.h"

// Settings of the installation, read once at start and never written.
struct InstallSettings {
    QString baseUrl = QString::fromUtf8(kDefaultBaseUrl);
    QString token;
    QString applicationId; // empty: the device list asks for every device the server has
    QString api = QStringLiteral("auto"); // the server's API version: "auto" (ask it), "v3" or "v4"
    QString mqttUrl;      // the broker of the server's MQTT integration; empty: events over REST
    QString mqttTopic;    // empty: the default uplink topic of both versions
    QString mqttUser;
    QString mqttPassword; // $LORA_MODEM_MQTT_PASSWORD, when set, instead of the file's
    QString logoUrl; // empty: the logo opens the local help index
    QStringList remotePorts; // serial servers' ports listed after the local ones
    QString language = QStringLiteral("auto"); // the window's: auto (the desktop's), ru or en
    Rs485Texts rs485;        // the line's RS-485 mode as written, checked when a port opens
    EchoMode echo = EchoMode::Auto; // [line] echo: whether the lines hand back each request
};

// System scope first, then the user's file overrides it; then $LORA_MODEM_MQTT_PASSWORD.
InstallSettings ReadInstallSettings();
