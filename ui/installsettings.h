#pragma once

#include <QString>
#include <QStringList>

#include "netserver/serversettings.h"

// Settings of the installation, read once at start and never written.
struct InstallSettings {
    QString baseUrl = QString::fromUtf8(kDefaultBaseUrl);
    QString token;
    QString applicationId; // empty: the device list asks for every device the server has
    QString logoUrl; // empty: the logo opens the local help index
    QStringList remotePorts; // serial servers' ports listed after the local ones
};

// System scope first, then the user's file overrides it.
InstallSettings ReadInstallSettings();
