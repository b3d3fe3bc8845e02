#pragma once

#include <QString>

// Settings of the installation, read once at start and never written.
struct InstallSettings {
    QString baseUrl = QStringLiteral("http://127.0.0.1:8080/api");
    QString token;
    QString logoUrl; // empty: the logo opens the local help index
};

// System scope first, then the user's file overrides it.
InstallSettings ReadInstallSettings();
