// The USB adapter vanishes: the pty's both ends close in the middle of an exchange, of a
// download, or while the listener runs. The operation ends with a text in status panel 1,
// "Закрыть" still closes, the old port no longer opens, and a fresh port opens and works.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <atomic>
#include <memory>

#include "emulator/modememulator.h"
#include "link/kernelunit_v2.h"
#include "tests/faults/eventwait.h"
#include "tests/ui/connectedfixture.h"

namespace {

constexpr int kWaitLimitMs = 5000;  // generous: a listener tick comes every 500 ms
constexpr int kSeveralTicksMs = 1600; // three ticks of the listener at least

const QByteArray kFiveRows = ":020000040800F2\n"
                             ":10000000000102030405060708090A0B0C0D0E0F78\n"
                             ":10001000101112131415161718191A1B1C1D1E1F68\n"
                             ":0400000001020304F2\n"
                             ":00000001FF\n";

const QString kLost = QStringLiteral("Port \"%1\" lost (device disconnected)");

enum class Vanish { DuringRead, BeforeTestWrite, DuringDownload, BeforeDownload, WhileListening };

struct VanishCase {
    const char *name;
    Vanish when;
    QString status; // in panel 1 afterwards; %1 stands for the port's path
};

std::ostream &operator<<(std::ostream &out, const VanishCase &c) { return out << c.name; }

class VanishTest : public ConnectedFormFixture, public ::testing::WithParamInterface<VanishCase> {
protected:
    void SetUp() override
    {
        ConnectedFormFixture::SetUp();
        ASSERT_TRUE(files.isValid());
    }

    void TearDown() override
    {
        ConnectedFormFixture::TearDown();
        freshModem.reset();
        freshPty.reset();
    }

    QString PortPath() { return portFolder.filePath("ttyUSB0"); }

    // The adapter goes now. The emulator stops first: a thread waiting in poll() on the master
    // would hold it open, and the host see the hang-up, only once that wait ends.
    void VanishNow()
    {
        modem->Stop();
        Unplug(QFile::encodeName(PortPath()));
    }

    // As an unplugged adapter's node goes, its link goes with the pty: the system hands a freed
    // pty's number to the next pty made, maybe another test program's, which the link would
    // then lead to.
    void Unplug(const QByteArray &link)
    {
        pty.Hangup();
        ::unlink(link.constData());
    }

    // The adapter goes as the emulator takes its request number `request` (from 1), before it
    // can answer.
    void VanishAtRequest(int request)
    {
        modem->SetTrace([this, request, link = QFile::encodeName(PortPath()),
                         seen = std::make_shared<std::atomic<int>>(0)](char direction, const bytes &) {
            if (direction == '<' && ++*seen == request) Unplug(link);
        });
    }

    // The listener's output, its lines joined by "|".
    std::string ListenLines()
    {
        return Find<QPlainTextEdit>("LM_Lmemo_listen")->toPlainText().replace('\n', '|').toStdString();
    }

    void ChooseFirmware()
    {
        ChooseFirmwareFile(files.filePath("fw.hex"), kFiveRows);
    }

    void Run(Vanish when)
    {
        switch (when) {
        case Vanish::DuringRead:
            VanishAtRequest(3); // the block "SRAM.Block"
            Click("ReadBtn");
            break;
        case Vanish::BeforeTestWrite:
            VanishNow();
            Find<QLineEdit>("LM_lbe_test_byte")->setText("1234");
            Click("LM_btn_test");
            break;
        case Vanish::DuringDownload:
            modem->EnterBootloader();
            ChooseFirmware();
            VanishAtRequest(4); // identification, start, row 1, row 2
            Click("LM_FlashWrite");
            break;
        case Vanish::BeforeDownload:
            modem->EnterBootloader();
            ChooseFirmware();
            VanishNow();
            Click("LM_FlashWrite");
            break;
        case Vanish::WhileListening:
            Click("LM_btn_listenport");
            modem->SendUnsolicited({0x01});
            ASSERT_TRUE(WaitUntil([&] { return ListenLines() == "1. 01"; }, kWaitLimitMs));
            VanishNow();
            QTest::qWait(kSeveralTicksMs);
            EXPECT_EQ(ListenLines(), "1. 01") << "a vanished adapter brings no lines";
            break;
        }
    }

    // A new adapter under the same name, with a modem of its own behind it.
    void PlugInFreshAdapter()
    {
        freshPty = std::make_unique<PtyPair>();
        freshModem = std::make_unique<emu::ModemEmulator>(freshPty->master);
        freshModem->Start();
        LinkPort("ttyUSB0", QString::fromStdString(freshPty->slavePath));
        Click("RefreshBtn");
        Find<QComboBox>("PortCombo")->setCurrentIndex(0);
    }

    QTemporaryDir files;
    std::unique_ptr<PtyPair> freshPty;
    std::unique_ptr<emu::ModemEmulator> freshModem;
};

TEST_P(VanishTest, FailsWithATextThenClosesAndAFreshPortWorks)
{
    Run(GetParam().when);
    EXPECT_EQ(Status(1).toStdString(), QString(GetParam().status).replace("%1", PortPath()).toStdString());
    ASSERT_NE(Kernel, nullptr);
    EXPECT_FALSE(Kernel->Busy) << "every operation gives the link back";

    Click("ClosePortBtn");
    EXPECT_EQ(Status(1).toStdString(), "Port(device) closed");
    EXPECT_EQ(Status(0).toStdString(), "");

    Click("OpenBtn"); // the vanished node
    EXPECT_EQ(Status(1).toStdString(), ("Port \"" + PortPath() + "\" busy or not exist ").toStdString());

    PlugInFreshAdapter();
    Click("OpenBtn");
    EXPECT_EQ(Status(1).toStdString(), "Port (device) opened");
    Click("ReadBtn");
    EXPECT_EQ(Status(1).toStdString(), "Reading done");
    if (GetParam().when == Vanish::WhileListening) {
        freshModem->SendUnsolicited({0x02});
        EXPECT_TRUE(WaitUntil([&] { return ListenLines() == "2. 02|1. 01"; }, kWaitLimitMs)) << ListenLines();
    }
}

// Closing the window over a port whose adapter has gone frees the kernel as always.
TEST_F(VanishTest, WindowClosesOverTheVanishedPort)
{
    Click("LM_btn_listenport");
    VanishNow();
    QTest::qWait(kSeveralTicksMs);
    form->close();
    EXPECT_EQ(Kernel, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Adapter, VanishTest,
    ::testing::Values(VanishCase{"DuringRead", Vanish::DuringRead, kLost},
                      VanishCase{"BeforeTestWrite", Vanish::BeforeTestWrite, kLost},
                      VanishCase{"DuringDownload", Vanish::DuringDownload, "Check boot mode / " + kLost},
                      VanishCase{"BeforeDownload", Vanish::BeforeDownload, "Check boot mode / " + kLost},
                      VanishCase{"WhileListening", Vanish::WhileListening, kLost}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
