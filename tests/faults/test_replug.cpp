// The adapter is pulled while the window has its port open, idle or in the middle of something,
// and then something is plugged in: the same adapter under its old kernel name or a new one, or
// another adapter. The window waits for the same adapter alone, opens it again and says so;
// what the loss cut off is not repeated, and "Закрыть" ends the wait.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

#include "emulator/modememulator.h"
#include "link/kernelunit_v2.h"
#include "tests/faults/eventwait.h"
#include "tests/fixtures/pluggableadapter.h"
#include "tests/ui/formfixture.h"

namespace {

constexpr int kWaitLimitMs = 10000;
// Long enough for a wrong port to have been taken, were it ever taken.
constexpr int kNothingComesMs = 1500;

const std::string kId = "usb-Emu_RS485_A1B2C3-if00-port0";
const std::string kOtherId = "usb-Emu_RS485_D4E5F6-if00-port0";

const QByteArray kFiveRows = ":020000040800F2\n"
                             ":10000000000102030405060708090A0B0C0D0E0F78\n"
                             ":10001000101112131415161718191A1B1C1D1E1F68\n"
                             ":0400000001020304F2\n"
                             ":00000001FF\n";

enum class Loss { Idle, DuringRead, DuringDownload, WhileListening };
enum class Return { SameName, NewName, OtherAdapterFirst };

struct ReplugCase {
    const char *name;
    Loss loss;
    Return back;
    const char *status; // in panel 1 once the loss is known; %1 stands for the port's path
};

std::ostream &operator<<(std::ostream &out, const ReplugCase &c) { return out << c.name; }

// An adapter with its modem behind it.
struct Station {
    Station(const QString &folder, const char *kernelName, const std::string &id)
        : adapter(folder.toStdString(), kernelName, id), modem(adapter.Master())
    {
        modem.Start();
    }
    void Pull()
    {
        // The modem stops first: its thread waiting on the master would keep the hang-up back.
        modem.Stop();
        adapter.Unplug();
    }
    PluggableAdapter adapter;
    emu::ModemEmulator modem;
};

class ReplugTest : public FormFixture, public ::testing::WithParamInterface<ReplugCase> {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        ASSERT_TRUE(files.isValid());
        first = std::make_unique<Station>(portFolder.path(), "ttyUSB0", kId);
        CreateForm();
        Click("OpenBtn");
        ASSERT_EQ(Status(1), "Port (device) opened");
    }

    void TearDown() override
    {
        FormFixture::TearDown(); // closes the window, and with it the port
        other.reset();
        second.reset();
        first.reset();
    }

    QString PortPath() { return portFolder.filePath("ttyUSB0"); }

    std::string ListenLines()
    {
        return Find<QPlainTextEdit>("LM_Lmemo_listen")->toPlainText().replace('\n', '|').toStdString();
    }

    // The adapter goes as its modem takes request number `request` (from 1), before it answers.
    void PullAtRequest(int request)
    {
        first->modem.SetTrace([this, request, seen = std::make_shared<std::atomic<int>>(0)](char direction, const bytes &) {
            if (direction == '<' && ++*seen == request) first->adapter.Unplug();
        });
    }

    void ChooseFirmware()
    {
        ChooseFirmwareFile(files.filePath("fw.hex"), kFiveRows);
    }

    void Lose(Loss loss)
    {
        switch (loss) {
        case Loss::Idle:
            first->Pull();
            break;
        case Loss::DuringRead:
            PullAtRequest(3);
            Click("ReadBtn");
            break;
        case Loss::DuringDownload:
            first->modem.EnterBootloader();
            ChooseFirmware();
            PullAtRequest(4); // identification, start, row 1, row 2
            Click("LM_FlashWrite");
            break;
        case Loss::WhileListening:
            Click("LM_btn_listenport");
            first->modem.SendUnsolicited({0x01});
            ASSERT_TRUE(WaitUntil([&] { return ListenLines() == "1. 01"; }, kWaitLimitMs));
            first->Pull();
            break;
        }
    }

    // Plugs the same adapter back; returns the kernel name it then has.
    QString PlugBack(Return back)
    {
        if (back == Return::OtherAdapterFirst) {
            other = std::make_unique<Station>(portFolder.path(), "ttyUSB0", kOtherId);
            EXPECT_FALSE(WaitUntil([] { return Kernel && Kernel->Opened; }, kNothingComesMs))
                << "another adapter under the old name is not the lost one";
        }
        const char *name = back == Return::SameName ? "ttyUSB0" : "ttyUSB1";
        second = std::make_unique<Station>(portFolder.path(), name, kId);
        return portFolder.filePath(name);
    }

    QTemporaryDir files;
    std::unique_ptr<Station> first, second, other;
};

TEST_P(ReplugTest, WaitsForTheSameAdapterAndOpensItAgain)
{
    const ReplugCase &c = GetParam();
    Lose(c.loss);
    const QString lost = QString(c.status).arg(PortPath());
    ASSERT_TRUE(WaitUntil([&] { return Status(1) == lost && Kernel && !Kernel->Opened; }, kWaitLimitMs))
        << Status(1).toStdString();
    EXPECT_TRUE(Find<QPushButton>("ClosePortBtn")->isEnabled()) << "\"Закрыть\" ends the wait";

    const QString now = PlugBack(c.back);
    const QString back = QStringLiteral("Port \"%1\" is back (now %2)").arg(PortPath(), now);
    ASSERT_TRUE(WaitUntil([&] { return Status(1) == back; }, kWaitLimitMs)) << Status(1).toStdString();
    EXPECT_EQ(Find<QLabel>("StatusPanel0")->toolTip(), now) << "the panel shows the port's new name";
    EXPECT_TRUE(second->modem.ReceivedFrames().empty()) << "nothing the loss cut off is repeated";
    if (other) {
        EXPECT_TRUE(other->modem.ReceivedFrames().empty());
    }

    if (c.loss == Loss::WhileListening) {
        second->modem.SendUnsolicited({0x02});
        EXPECT_TRUE(WaitUntil([&] { return ListenLines() == "2. 02|1. 01"; }, kWaitLimitMs)) << ListenLines();
        Click("LM_btn_listenport");
    }
    Click("ReadBtn");
    EXPECT_EQ(Status(1), "Reading done");
}

const char *const kLost = "Port \"%1\" lost (device disconnected)";
const char *const kDownloadLost = "Check boot mode / Port \"%1\" lost (device disconnected)";

INSTANTIATE_TEST_SUITE_P(
    Adapter, ReplugTest,
    ::testing::Values(ReplugCase{"IdleSameName", Loss::Idle, Return::SameName, kLost},
                      ReplugCase{"IdleNewName", Loss::Idle, Return::NewName, kLost},
                      ReplugCase{"IdleOtherAdapterFirst", Loss::Idle, Return::OtherAdapterFirst, kLost},
                      ReplugCase{"ReadNewName", Loss::DuringRead, Return::NewName, kLost},
                      ReplugCase{"DownloadNewName", Loss::DuringDownload, Return::NewName, kDownloadLost},
                      ReplugCase{"ListeningSameName", Loss::WhileListening, Return::SameName, kLost},
                      ReplugCase{"ListeningNewName", Loss::WhileListening, Return::NewName, kLost}),
    [](const auto &info) { return std::string(info.param.name); });

// "Закрыть" while the window waits: the adapter that comes back afterwards is left alone.
TEST_F(ReplugTest, CloseEndsTheWait)
{
    first->Pull();
    ASSERT_TRUE(WaitUntil([&] { return Kernel && !Kernel->Opened; }, kWaitLimitMs));
    Click("ClosePortBtn");
    EXPECT_EQ(Status(1), "Port(device) closed");
    second = std::make_unique<Station>(portFolder.path(), "ttyUSB1", kId);
    EXPECT_FALSE(WaitUntil([] { return Kernel && Kernel->Opened; }, kNothingComesMs));
    EXPECT_EQ(Status(1), "Port(device) closed");
    EXPECT_EQ(Status(0), "");
}

} // namespace
