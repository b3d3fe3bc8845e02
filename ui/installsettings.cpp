#include "ui/installsettings.h"

#include <QSettings>

namespace {

void ReadScope(QSettings::Scope scope, InstallSettings &settings)
{
    QSettings file(QSettings::IniFormat, scope, kSettingsOrganization, kSettingsApplication);
    file.setFallbacksEnabled(false);
    settings.baseUrl = file.value(kBaseUrlKey, settings.baseUrl).toString();
    settings.token = file.value(kTokenKey, settings.token).toString();
    settings.applicationId = file.value(kApplicationIdKey, settings.applicationId).toString().trimmed();
    settings.logoUrl = file.value("logo/url", settings.logoUrl).toString();
    if (file.contains(kRemotePortsKey)) {
        // The settings file reads a value with commas as a list of its parts.
        const QVariant value = file.value(kRemotePortsKey);
        const QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(',') : value.toString();
        settings.remotePorts.clear();
        for (const std::string &port : RemotePortList(text.toStdString())) settings.remotePorts << QString::fromStdString(port);
    }
}

} // namespace

InstallSettings ReadInstallSettings()
{
    InstallSettings settings;
    ReadScope(QSettings::SystemScope, settings);
    ReadScope(QSettings::UserScope, settings);
    return settings;
}
