// The installation's settings as the window reads them from its INI files.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

TEST_F(InstallSettingsTest, WithoutAFileEveryDeviceIsListed)
{
    const InstallSettings settings = ReadInstallSettings();
    EXPECT_EQ(settings.baseUrl.toStdString(), kDefaultBaseUrl);
    EXPECT_TRUE(settings.applicationId.isEmpty());
}

} // namespace
