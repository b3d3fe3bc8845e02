// "Сохранить настройки" beside the firmware download, through the real window over a pty to the
// modem emulator, whose completed download puts every setting back to its factory value.
#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <ostream>

#include "link/kernelunit_v2.h"
#include "tests/fixtures/sevenrows.h"
#include "tests/ui/connectedfixture.h"

namespace {

// Item the modem refuses after the download in the OneRefused case. SetUp gives it {0x02}, and
// that case then expects it to keep {0x00}.
constexpr uint8_t kClassItem = 195;

// Firmware text that SetUp hands to ChooseFirmwareFile as fw.hex. The case test compares the
// modem's boot rows against kSevenFrames.
const char kSevenRowsText[] = ":020000040800F2\n"
                              ":10000000000102030405060708090A0B0C0D0E0F78\n"
                              ":10001000101112131415161718191A1B1C1D1E1F68\n"
                              ":10002000202122232425262728292A2B2C2D2E2F58\n"
                              ":10003000303132333435363738393A3B3C3D3E3F48\n"
                              ":0400000001020304F2\n"
                              ":00000001FF\n";

class KeepDownloadTest : public ConnectedFormFixture {
protected:
    void SetUp() override
    {
        // The temporary dir must exist before its path goes into XDG_DATA_HOME. The variable is
        // set before the base SetUp, so the window already resolves its data directory, and so
        // saved-settings, inside that dir.
        ASSERT_TRUE(files.isValid());
        ::setenv("XDG_DATA_HOME", files.filePath("data").toUtf8().constData(), 1);
        ConnectedFormFixture::SetUp();
        // A modem set up on site: its settings, keys and a script row away from the factory's.
        modem->SetItem(193, {0x2A, 0x00, 0x00, 0x00});
        modem->SetItem(194, {0x00});
        modem->SetItem(kClassItem, {0x02});
        modem->SetItem(197, {0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03});
        modem->SetItem(200, bytes(16, 0xA5));
        modem->SetItem(214, {0x1E, 0x00});
        modem->SetItem(205, {0x01});
        modem->SetItem(207, {0x0A, 0x00, 0x32, 0x03, 0x01, 0x02, 0x07, 0x01, 0x02, 0x03});
        // Armed only after the site values are stored, so they stand as the state the download
        // will reset.
        modem->SetFactoryResetOnDownload(true);
        // Snapshot of all 256 items after the site setup. The case test expects the modem to hold
        // exactly this again once the settings are written back.
        configured = Items();

        ChooseFirmwareFile(files.filePath("fw.hex"), kSevenRowsText);
    }
    void TearDown() override
    {
        // XDG_DATA_HOME is unset only after the base TearDown, so the window still sees the
        // temporary data dir while it is torn down.
        ConnectedFormFixture::TearDown();
        ::unsetenv("XDG_DATA_HOME");
    }

    std::map<uint8_t, bytes> Items() const
    {
        std::map<uint8_t, bytes> items;
        // The counter is an int because a uint8_t counter would wrap from 255 to 0 and never reach
        // 256.
        for (int item = 0; item < 256; ++item) items[uint8_t(item)] = modem->Item(uint8_t(item));
        return items;
    }

    QStringList SavedFiles() const
    {
        // The directory under XDG_DATA_HOME that the saved settings are expected in. Only regular
        // files are listed.
        const QDir saved(files.filePath("data/lora-modem-configurator/saved-settings"));
        QStringList paths;
        for (const QString &name : saved.entryList(QDir::Files)) paths << saved.filePath(name);
        return paths;
    }

    // QTemporaryDir removes its contents when the fixture is destroyed, saved file included.
    QTemporaryDir files;
    std::map<uint8_t, bytes> configured;
};

TEST_F(KeepDownloadTest, OffByDefaultBesideTheDownloadButton)
{
    auto *box = Find<QCheckBox>("LM_FlashKeepSettings");
    EXPECT_EQ(box->text(), "Сохранить настройки");
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(box->parentWidget()->objectName(), "GroupBox18");
}

// What the modem makes of the settings written back, and what the status line says of it.
struct KeepCase {
    const char *name;
    // true: the modem refuses kClassItem when it is written back after the download.
    bool refuseClass;
    QString status; // "%F" for the saved file
};

// gtest prints a parameter through this operator, so a failure names the case.
std::ostream &operator<<(std::ostream &out, const KeepCase &c) { return out << c.name; }

class KeepDownloadCaseTest : public KeepDownloadTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepDownloadCaseTest, DownloadsAndWritesTheSettingsBack)
{
    // Armed before the click, so the refusal hits the write-back that follows the download.
    if (GetParam().refuseClass) modem->RefuseAfterDownload(kClassItem);
    Find<QCheckBox>("LM_FlashKeepSettings")->setChecked(true);
    Click("LM_FlashWrite");

    EXPECT_EQ(modem->BootRows(), kSevenFrames);
    std::map<uint8_t, bytes> expected = configured;
    // The refused item keeps the {0x00} the download left. Every other item must match the site
    // setup.
    if (GetParam().refuseClass) expected[kClassItem] = {0x00};
    EXPECT_EQ(Items(), expected);
    const QStringList saved = SavedFiles();
    // One file is saved in both cases, including when every setting was restored.
    ASSERT_EQ(saved.size(), 1);
    struct stat status{};
    ASSERT_EQ(::stat(saved.front().toUtf8().constData(), &status), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The counts follow the eight items SetUp changed: 8 restored, or 7 with the refused one
    // named. %F becomes the saved file's path.
    EXPECT_EQ(Status(1), QString(GetParam().status).replace("%F", saved.front()));
    EXPECT_EQ(Find<QLabel>("LM_lb_about")->text(), "LoRaWAN RS-485 modem v1.0");
    EXPECT_FALSE(Kernel->Busy);
}

INSTANTIATE_TEST_SUITE_P(
    KeepSettings, KeepDownloadCaseTest,
    ::testing::Values(KeepCase{"AllRestored", false, "Настройки восстановлены: 8"},
                      KeepCase{"OneRefused", true, "Восстановлено: 7; не восстановлено: lorawan.class; настройки в %F"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
