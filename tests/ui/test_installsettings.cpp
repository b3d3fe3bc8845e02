// The installation's settings as the window reads them from its INI files.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ui/installsettings.h"

namespace {

class InstallSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(system.isValid() && user.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, system.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, user.path());
    }

    void WriteUserFile(const QByteArray &text)
    {
        ASSERT_TRUE(QDir(user.path()).mkpath(kSettingsOrganization));
        QFile file(user.filePath(QString(kSettingsOrganization) + "/" + kSettingsApplication + ".ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir system, user;
};

// Editors on other systems start a UTF-8 file with a byte-order mark.
TEST_F(InstallSettingsTest, FileWithByteOrderMarkGivesItsApplicationId)
{
    WriteUserFile("\xEF\xBB\xBF[netserver]\r\nbaseUrl=http://10.0.0.5:8080/api\r\napplicationId= 7 \r\n");
    const InstallSettings settings = ReadInstallSettings();
    EXPECT_EQ(settings.baseUrl.toStdString(), "http://10.0.0.5:8080/api");
    EXPECT_EQ(settings.applicationId.toStdString(), "7");
}

// v4 gives its UUIDs back in lower case with dashes: an application ID written otherwise is read
// as the server will answer it, so that what it answers compares equal.
TEST_F(InstallSettingsTest, ApplicationUuidIsReadAsTheServerWritesIt)
{
    WriteUserFile("[netserver]\napplicationId=52F14CD4C6F14FBD8F874025E1D49242\n");
    EXPECT_EQ(ReadInstallSettings().applicationId.toStdString(), "52f14cd4-c6f1-4fbd-8f87-4025e1d49242");
}

// The version and the broker, as lora-modem reads them; a password may hold commas.
TEST_F(InstallSettingsTest, VersionAndBrokerAreRead)
{
    ::unsetenv("LORA_MODEM_MQTT_PASSWORD");
    WriteUserFile("[netserver]\napi = v4\nmqtt=mqtts://broker.example:8883\nmqtt_topic=application/+/device/{devEui}/rx\n"
                  "mqtt_user=lora-modem\nmqtt_password=se,cret\n");
    const InstallSettings settings = ReadInstallSettings();
    EXPECT_EQ(settings.api.toStdString(), "v4");
    EXPECT_EQ(settings.mqttUrl.toStdString(), "mqtts://broker.example:8883");
    EXPECT_EQ(settings.mqttTopic.toStdString(), "application/+/device/{devEui}/rx");
    EXPECT_EQ(settings.mqttUser.toStdString(), "lora-modem");
    EXPECT_EQ(settings.mqttPassword.toStdString(), "se,cret");

    ::setenv("LORA_MODEM_MQTT_PASSWORD", "from-environment", 1);
    EXPECT_EQ(ReadInstallSettings().mqttPassword.toStdString(), "from-environment");
    ::unsetenv("LORA_MODEM_MQTT_PASSWORD");
}

// The window's language: the desktop's unless the file names one.
TEST_F(InstallSettingsTest, WindowLanguageIsReadAndAutoWithoutIt)
{
    EXPECT_EQ(ReadInstallSettings().language.toStdString(), "auto");
    WriteUserFile("[window]\nlanguage = en\n");
    EXPECT_EQ(ReadInstallSettings().language.toStdString(), "en");
}

// The line's RS-485 mode as written, the user's file over the system's part by part.
TEST_F(InstallSettingsTest, LineRs485PartsAreReadAsWritten)
{
    ASSERT_TRUE(QDir(system.path()).mkpath(kSettingsOrganization));
    QFile systemFile(system.filePath(QString(kSettingsOrganization) + "/" + kSettingsApplication + ".ini"));
    ASSERT_TRUE(systemFile.open(QIODevice::WriteOnly));
    systemFile.write("[line]\nrs485=on\nrts_on_send=high\ndelay_before_send_ms=5\n");
    systemFile.close();
    WriteUserFile("[line]\nrts_on_send = low\ndelay_after_send_ms=2\n");
    const Rs485Texts rs485 = ReadInstallSettings().rs485;
    EXPECT_EQ(rs485.mode, "on");
    EXPECT_EQ(rs485.rtsOnSend, "low");
    EXPECT_EQ(rs485.delayBeforeSendMs, "5");
    EXPECT_EQ(rs485.delayAfterSendMs, "2");
}

// [line] echo: a value that names no mode leaves the default.
struct EchoSettingCase {
    const char *name;
    QByteArray file;
    EchoMode echo;
};

class EchoSettingTest : public InstallSettingsTest, public ::testing::WithParamInterface<EchoSettingCase> {};

TEST_P(EchoSettingTest, IsRead)
{
    WriteUserFile(GetParam().file);
    EXPECT_EQ(ReadInstallSettings().echo, GetParam().echo);
}

INSTANTIATE_TEST_SUITE_P(Line, EchoSettingTest,
                         ::testing::Values(EchoSettingCase{"Missing", "", EchoMode::Auto},
                                           EchoSettingCase{"Auto", "[line]\necho=auto\n", EchoMode::Auto},
                                           EchoSettingCase{"On", "[line]\necho = on \n", EchoMode::On},
                                           EchoSettingCase{"Off", "[line]\necho=off\n", EchoMode::Off},
                                           EchoSettingCase{"Unknown", "[line]\necho=yes\n", EchoMode::Auto}),
                         [](const ::testing::TestParamInfo<EchoSettingCase> &info) { return info.param.name; });

TEST_F(InstallSettingsTest, WithoutAFileEveryDeviceIsListed)
{
    const InstallSettings settings = ReadInstallSettings();
    EXPECT_EQ(settings.baseUrl.toStdString(), kDefaultBaseUrl);
    EXPECT_TRUE(settings.applicationId.isEmpty());
    EXPECT_EQ(settings.api.toStdString(), "auto");
    EXPECT_TRUE(settings.mqttUrl.isEmpty());
    EXPECT_EQ(settings.rs485.mode, "") << "no setting keeps the system's RS-485 mode";
}

} // namespace
