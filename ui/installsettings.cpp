#include "ui/installsettings.h"

#include <QSettings>

namespace {

constexpr const char *kOrganization = "lora-modem-configurator";
constexpr const char *kApplication = "configurator";

void ReadScope(QSettings::Scope scope, InstallSettings &settings)
{
    QSettings file(QSettings::IniFormat, scope, kOrganization, kApplication);
    file.setFallbacksEnabled(false);
    settings.baseUrl = file.value("netserver/baseUrl", settings.baseUrl).toString();
    settings.token = file.value("netserver/token", settings.token).toString();
    settings.logoUrl = file.value("logo/url", settings.logoUrl).toString();
}

} // namespace

InstallSettings ReadInstallSettings()
{
    InstallSettings settings;
    ReadScope(QSettings::SystemScope, settings);
    ReadScope(QSettings::UserScope, settings);
    return settings;
}
