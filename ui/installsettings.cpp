/*
 * Builds the installation settings from the system-wide INI file and then the user's, each present
 * key overriding the value before it. ReadScope applies one file on top of whatever the earlier
 * scope or the defaults left. The password is passed through MqttPassword only after both files.
 */
#include "ui/installsettings.h"

#include <QSettings>

#include "netserver/mqttfollow.h"
#include "netserver/urls.h"

namespace {

// The settings file reads a value with commas as a list of its parts; a password may hold commas.
QString TextValue(const QSettings &file, const char *key, const QString &otherwise)
{
    // A missing key keeps the earlier value instead of replacing it with empty text.
    if (!file.contains(key)) return otherwise;
    const QVariant value = file.value(key);
    // A password written as a,b comes back from the file as the list {a, b} and is joined again
    // into a,b.
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(',') : value.toString();
}

void ReadScope(QSettings::Scope scope, InstallSettings &settings)
{
    QSettings file(QSettings::IniFormat, scope, kSettingsOrganization, kSettingsApplication);
    // Without this, the user scope would also read system-wide keys. Each pass is kept to its own
    // file, and the order of the calls does the layering.
    file.setFallbacksEnabled(false);
    settings.baseUrl = file.value(kBaseUrlKey, settings.baseUrl).toString();
    settings.token = file.value(kTokenKey, settings.token).toString();
    // The server gives its UUIDs back in lower case with dashes, whatever it was sent.
    settings.applicationId = QString::fromStdString(
        NormalUuid(file.value(kApplicationIdKey, settings.applicationId).toString().trimmed().toStdString()));
    settings.api = TextValue(file, kApiKey, settings.api).trimmed();
    settings.mqttUrl = TextValue(file, kMqttUrlKey, settings.mqttUrl).trimmed();
    settings.mqttTopic = TextValue(file, kMqttTopicKey, settings.mqttTopic).trimmed();
    settings.mqttUser = TextValue(file, kMqttUserKey, settings.mqttUser);
    settings.mqttPassword = TextValue(file, kMqttPasswordKey, settings.mqttPassword);
    settings.logoUrl = file.value("logo/url", settings.logoUrl).toString();
    settings.language = TextValue(file, "window/language", settings.language).trimmed();
    // Applies the same lookup to the std::string RS-485 fields, so an absent key keeps their
    // earlier text.
    const auto take = [&file](const char *key, std::string &value) {
        value = TextValue(file, key, QString::fromStdString(value)).trimmed().toStdString();
    };
    take(kRs485ModeKey, settings.rs485.mode);
    take(kRtsOnSendKey, settings.rs485.rtsOnSend);
    take(kDelayBeforeSendKey, settings.rs485.delayBeforeSendMs);
    take(kDelayAfterSendKey, settings.rs485.delayAfterSendMs);
    // A value that names no mode leaves the one before it.
    if (const auto echo = EchoModeNamed(TextValue(file, "line/echo", {}).trimmed().toStdString())) settings.echo = *echo;
    // The earlier list is cleared only when this file has the key. A user file's list then
    // replaces the system one instead of adding to it.
    if (file.contains(kRemotePortsKey)) {
        const QString text = TextValue(file, kRemotePortsKey, {});
        settings.remotePorts.clear();
        for (const std::string &port : RemotePortList(text.toStdString())) settings.remotePorts << QString::fromStdString(port);
    }
}

} // namespace

InstallSettings ReadInstallSettings()
{
    InstallSettings settings;
    // The system scope goes first so that the user scope, read second, overrides it.
    ReadScope(QSettings::SystemScope, settings);
    ReadScope(QSettings::UserScope, settings);
    // This comes after both scopes, so it sees whichever password the files left.
    settings.mqttPassword = QString::fromStdString(MqttPassword(settings.mqttPassword.toStdString()));
    return settings;
}
