// flash --keep-settings of the lora-modem binary against an emulated modem whose firmware
// download puts every setting back to its factory value.
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>

#include "tests/cli/climodem.h"
#include "tests/fixtures/hexrecords.h"
#include "tests/fixtures/sevenrows.h"

namespace {

constexpr uint8_t kClassItem = 195;
const std::string kAbout = "LoRaWAN RS-485 modem v1.0";

// A modem set up on site, at its factory MODBUS address: its settings, keys and a script row
// away from their factory values.
void Configure(emu::ModemEmulator &modem)
{
    modem.SetItem(193, {0x2A, 0x00, 0x00, 0x00});
    modem.SetItem(199, {0x39, 0x30, 0x00, 0x00});
    modem.SetItem(194, {0x00});
    modem.SetItem(kClassItem, {0x02});
    modem.SetItem(196, {0x34, 0x12, 0x01, 0x26});
    modem.SetItem(197, {0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03});
    modem.SetItem(200, bytes(16, 0xA5));
    modem.SetItem(201, bytes(16, 0x5A));
    modem.SetItem(192, {0xE0, 0x93, 0x04, 0x00});
    modem.SetItem(214, {0x1E, 0x00});
    modem.SetItem(71, {0x01});
    modem.SetItem(205, {0x01});
    modem.SetItem(207, {0x0A, 0x00, 0x32, 0x03, 0x01, 0x02, 0x07, 0x01, 0x02, 0x03});
}

class KeepSettingsTest : public CliModemTest {
protected:
    void SetUp() override
    {
        CliModemTest::SetUp();
        ::setenv("XDG_DATA_HOME", folder.Path("data").c_str(), 1);
        Configure(modem);
        modem.SetFactoryResetOnDownload(true);
        configured = Items();
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    std::map<uint8_t, bytes> Items() const
    {
        std::map<uint8_t, bytes> items;
        for (int item = 0; item < 256; ++item) items[uint8_t(item)] = modem.Item(uint8_t(item));
        return items;
    }

    // The one file the settings were saved in.
    std::string SavedFile() const
    {
        std::vector<std::string> files;
        const std::filesystem::path saved = folder.Path("data/lora-modem-configurator/saved-settings");
        for (const auto &entry : std::filesystem::directory_iterator(saved)) files.push_back(entry.path().string());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? "" : files.front();
    }

    std::string Firmware() const { return folder.Write("fw.hex", HexFileContent(kSevenRows)); }

    std::map<uint8_t, bytes> configured;
};

TEST_F(KeepSettingsTest, FlashThenDiffAgainstTheSavedFileFindsNoDifference)
{
    const CliRun run = Run({"--quiet", "flash", "--keep-settings", Firmware()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "before: " + kAbout + "\nBootLoader: <BL v2.1>\nafter: " + kAbout + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(modem.BootRows(), kSevenFrames);
    EXPECT_EQ(Items(), configured);

    const std::string saved = SavedFile();
    EXPECT_TRUE(std::filesystem::path(saved).filename().string().starts_with("0080000000010203-")) << saved;
    struct stat status{};
    ASSERT_EQ(::stat(saved.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.Path("data/lora-modem-configurator").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    const CliRun diff = Run({"diff", saved});
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(diff.out, "");
}

TEST_F(KeepSettingsTest, ASettingTheNewFirmwareRefusesIsListedAndTheFileStays)
{
    modem.RefuseAfterDownload(kClassItem);
    const CliRun run = Run({"--quiet", "flash", "--keep-settings", Firmware()});
    const std::string saved = SavedFile();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "before: " + kAbout + "\nBootLoader: <BL v2.1>\nafter: " + kAbout + "\n");
    EXPECT_EQ(run.err, "lora-modem: not restored: lorawan.class: A -> C (refused: Invalid argument)\n"
                       "lora-modem: not restored: lorawan.class; the settings stay in " + saved +
                       "; apply them by hand: lora-modem apply " + saved + "\n");
    std::map<uint8_t, bytes> expected = configured;
    expected[kClassItem] = {0x00};
    EXPECT_EQ(Items(), expected);

    const CliRun diff = Run({"diff", saved});
    EXPECT_EQ(diff.status, 1);
    EXPECT_EQ(diff.out, "lorawan.class: A -> C\n");
}

// A download that does not reach its end: the modem keeps its old firmware and settings, and the
// message names the saved file.
struct CutOff {
    const char *name;
    enum How { CtrlC, SilentBootloader } how; // at row 3
    int status;
    std::string reason;
};

std::ostream &operator<<(std::ostream &out, const CutOff &c) { return out << c.name; }

class CutOffTest : public KeepSettingsTest, public ::testing::WithParamInterface<CutOff> {
protected:
    // The modem's answers to the reading of every setting, as save reads them.
    size_t AnswersToReadingAll()
    {
        EXPECT_EQ(Run({"--quiet", "save", folder.Path("before.toml")}).status, 0);
        const size_t answers = modem.SentFrames().size();
        modem.ClearLog();
        return answers;
    }
};

TEST_P(CutOffTest, TheFileStaysAndTheMessageNamesIt)
{
    auto child = std::make_shared<std::atomic<pid_t>>(0);
    if (GetParam().how == CutOff::CtrlC) {
        auto rows = std::make_shared<std::atomic<int>>(0);
        modem.SetTrace([child, rows](char direction, const bytes &frame) {
            if (direction == '<' && frame.size() > 1 && frame[0] == 0x3A && ++*rows == 3) ::kill(child->load(), SIGINT);
        });
    } else {
        emu::Fault silence;
        silence.kind = emu::Fault::Silence;
        // Answered: the reading, the boot-mode command, the identification (once while waiting for
        // the bootloader, once as the download's first step), start, rows 1 and 2.
        silence.skip = int(AnswersToReadingAll()) + 1 + 2 + 1 + 2;
        modem.SetFault(silence);
    }
    const CliRun run = Run({"--quiet", "flash", "--keep-settings", Firmware()}, [child](pid_t pid) { *child = pid; });
    const std::string saved = SavedFile();
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out, "before: " + kAbout + "\n");
    EXPECT_EQ(run.err, "lora-modem: " + GetParam().reason + "; the settings stay in " + saved +
                           "; apply them by hand: lora-modem apply " + saved + "\n");
    EXPECT_EQ(modem.BootRows().size(), 3u);
    // The file holds the settings as they were, keys included.
    const std::string text = folder.Read(std::filesystem::relative(saved, folder.Path("")).string());
    EXPECT_NE(text.find("\nclass = \"C\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\napp_key = \"A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5\"\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cli, CutOffTest,
                         ::testing::Values(CutOff{"CtrlC", CutOff::CtrlC, 130, "stopped by Ctrl-C: 3 of 7 rows written"},
                                           CutOff{"SilentBootloader", CutOff::SilentBootloader, 1, "Check boot mode / No answer (2 of 7 rows written)"}));

} // namespace
