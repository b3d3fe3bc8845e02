// The firmware group of the Service page: choosing the file with "Open" and its modes, and the
// download through the real window, over a pty, to the modem emulator's bootloader.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <string>
#include <vector>

#include "link/kernelunit_v2.h"
#include "tests/fixtures/sevenrows.h"
#include "tests/fixtures/modemfault.h"
#include "tests/ui/connectedfixture.h"

namespace {

using Frames = std::vector<bytes>;

// Each request reads title|filter|suffix, as FormFixture's dialog hook records them; these are the
// texts the window asks with in its default language for the plain, root and recreate modes.
const QString kNormalRequest = QStringLiteral("Выберите файл прошивки|Файл прошивки  (*.xeh)|xeh");
const QString kRootRequest =
    QStringLiteral("Выберите файл прошивки (ROOTMODE)|Файл прошивки  (*.hex*.xeh) (*.hex *.xeh)|hex");
const QString kRecreateRequest =
    QStringLiteral("Выберите файл прошивки (RECREATE->.xeh)|Файл прошивки  (*.hex*.xeh) (*.hex *.xeh)|hex");
// The status DownLoad gives when it finds no port ready for the download.
const QString kNotReady = QStringLiteral("Device not connected/opened/bootmode");
// The initial progress label has a space before the colon while a started download sets the title
// without it, so the two tell apart whether a download began.
const QString kInitialProgress = QStringLiteral("DownLoad Progress [Row-%] :");
const QString kProgressTitle = QStringLiteral("DownLoad Progress [Row-%]:");
// The bootloader label before any identification answer.
const QString kInitialBootLoader = QStringLiteral("BootLoader:");

const Qt::KeyboardModifiers kShiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
const Qt::KeyboardModifiers kShiftCtrlAlt = kShiftCtrl | Qt::AltModifier;

// Seven valid records, the end-of-file record last.
const char kSevenRowsText[] = ":020000040800F2\r\n"
                              ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
                              ":10001000101112131415161718191A1B1C1D1E1F68\r\n"
                              ":10002000202122232425262728292A2B2C2D2E2F58\r\n"
                              ":10003000303132333435363738393A3B3C3D3E3F48\r\n"
                              ":0400000001020304F2\r\n"
                              ":00000001FF\r\n";


// Identification, start, then the first `rows` record frames.
Frames Session(size_t rows)
{
    // The identification frame 0x49 and the start frame 0x50 precede the rows; Session(2) has 4
    // frames and Session(7) has 9. rows must not exceed the frames kSevenFrames holds.
    Frames frames{{0x49}, {0x50}};
    frames.insert(frames.end(), kSevenFrames.begin(), kSevenFrames.begin() + rows);
    return frames;
}

// One 48-byte .xeh record: length, text, zero filler.
QByteArray XehRecord(const QByteArray &text)
{
    // For XehRecord("000000000001FF") the text is 14 bytes: byte 0 is 14, bytes 1 to 14 hold the
    // text and bytes 15 to 47 stay zero. Texts longer than 47 bytes would not fit.
    QByteArray record(48, '\0');
    record[0] = char(text.size());
    record.replace(1, text.size(), text);
    return record;
}

// Helpers for the group's tests, with or without a port.
template <class Fixture> class FirmwareFixture : public Fixture {
protected:
    // The QFile closes when it leaves scope on return, so the content is on disk before the window
    // reads it; a failed open is reported but the path is still returned.
    QString WriteFile(const QString &name, const QByteArray &content)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QByteArray ReadFile(const QString &name)
    {
        QFile file(files.filePath(name));
        // A missing file reads as the "<missing>" marker, so a test can compare its absence with
        // EXPECT_EQ.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // A press with press modifiers, a release with release modifiers, the dialog answering answer.
    void Open(const QString &answer, Qt::KeyboardModifiers press = Qt::NoModifier,
              Qt::KeyboardModifiers release = Qt::NoModifier)
    {
        // Set before the press, since the hook answers during the click.
        this->nextDialogAnswer = answer;
        // Find is a member template of a dependent base class, so it needs this->template here.
        auto *button = this->template Find<QToolButton>("LM_FlashOpenFile");
        // Press and release are sent separately so that each can carry its own modifiers, which
        // the mode cases vary.
        QTest::mousePress(button, Qt::LeftButton, press);
        QTest::mouseRelease(button, Qt::LeftButton, release);
    }
    QString Text(const QString &label) { return this->template Find<QLabel>(label)->text(); }
    // The download's progress bar value, 0 to 100 in the tests below.
    int Bar() { return this->template Find<QProgressBar>("LM_bootDLProgressBar")->value(); }

    // Firmware files are written here and removed with the fixture.
    QTemporaryDir files;
};

class FirmwarePageTest : public FirmwareFixture<FormFixture> {
protected:
    void SetUp() override
    {
        // No port is linked, so any DownLoad on this window finds no link.
        FormFixture::SetUp();
        ASSERT_TRUE(files.isValid());
        CreateForm();
    }
};

struct ModeCase {
    const char *name;
    Qt::KeyboardModifiers press;
    Qt::KeyboardModifiers release;
    QString request;
};

// gtest prints the case by its name in failure messages.
std::ostream &operator<<(std::ostream &out, const ModeCase &mode) { return out << mode.name; }

// The keys held at the press choose the dialog; those at the release do not count.
class FirmwareOpenModeTest : public FirmwarePageTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FirmwareOpenModeTest, DialogAndLabel)
{
    // The file has seven CRLF rows; the label shows only the file name.
    const QString path = WriteFile("fw.hex", kSevenRowsText);
    Open(path, GetParam().press, GetParam().release);
    // Exactly one dialog is asked for, with the mode's texts.
    EXPECT_EQ(dialogRequests, QStringList{GetParam().request});
    EXPECT_EQ(Text("LM_BootFileLbl"), "File: <fw.hex>");
}

// Shift and Ctrl held at the press give root mode, with Alt added recreate mode; Shift alone, Ctrl
// with Alt, Shift with Alt, or keys held only at the release give the plain dialog, and keys let
// go before the release keep the mode the press chose.
INSTANTIATE_TEST_SUITE_P(
    FirmwareModes, FirmwareOpenModeTest,
    ::testing::Values(ModeCase{"Plain", Qt::NoModifier, Qt::NoModifier, kNormalRequest},
                      ModeCase{"ShiftCtrl", kShiftCtrl, kShiftCtrl, kRootRequest},
                      ModeCase{"ShiftCtrlAlt", kShiftCtrlAlt, kShiftCtrlAlt, kRecreateRequest},
                      ModeCase{"ShiftOnly", Qt::ShiftModifier, Qt::NoModifier, kNormalRequest},
                      ModeCase{"CtrlAlt", Qt::ControlModifier | Qt::AltModifier, Qt::NoModifier, kNormalRequest},
                      ModeCase{"ShiftAlt", Qt::ShiftModifier | Qt::AltModifier, Qt::NoModifier, kNormalRequest},
                      ModeCase{"KeysOnlyAtRelease", Qt::NoModifier, kShiftCtrlAlt, kNormalRequest},
                      ModeCase{"KeysLetGoBeforeRelease", kShiftCtrl, Qt::NoModifier, kRootRequest}),
    [](const auto &info) { return std::string(info.param.name); });

// The second press of a double click arrives as a double-click event; its keys count as well.
TEST_F(FirmwarePageTest, SecondPressOfADoubleClickSetsTheMode)
{
    // A plain press and release first, cancelled by the empty answer, so the list starts with a
    // plain request.
    Open(QString());
    auto *button = Find<QToolButton>("LM_FlashOpenFile");
    QTest::mouseDClick(button, Qt::LeftButton, kShiftCtrl);
    QTest::mouseRelease(button, Qt::LeftButton);
    // The plain press came first, then the double click with Shift and Ctrl asked in root mode.
    EXPECT_EQ(dialogRequests, (QStringList{kNormalRequest, kRootRequest}));
}

TEST_F(FirmwarePageTest, RecreateWritesTheTwinAndKeepsTheHexFile)
{
    // Three rows with LF line ends only.
    const QString hex = WriteFile("fw.hex", ":020000040800F2\n:0400000001020304F2\n:00000001FF\n");
    Open(hex, kShiftCtrlAlt);
    EXPECT_EQ(dialogRequests, QStringList{kRecreateRequest});
    // The twin is written next to the HEX file under the .xeh suffix, one 48-byte record per HEX
    // row in file order.
    EXPECT_EQ(ReadFile("fw.xeh"), XehRecord("0002020000040800F2") + XehRecord("00010400000001020304F2")
                                      + XehRecord("000000000001FF"));
    EXPECT_EQ(Text("LM_BootFileLbl"), "File: <fw.hex>");
    EXPECT_EQ(Status(1), "") << "a conversion that worked shows nothing";

    // Both modes are over: a press without keys is a normal choice again (cancelled here).
    Open(QString());
    // After a recreate a plain press asks with the plain dialog: neither mode stays on.
    EXPECT_EQ(dialogRequests, (QStringList{kRecreateRequest, kNormalRequest}));

    // The current file is the HEX file: once it is gone, DownLoad does nothing at all.
    ASSERT_TRUE(QFile::remove(hex));
    Click("LM_FlashWrite");
    // Not even the not-ready status appears, unlike the case where the file exists and no port is
    // open.
    EXPECT_EQ(Status(1), "");
}

TEST_F(FirmwarePageTest, RecreateFailureIsReportedAndEndsBothModes)
{
    // This file cannot be converted.
    const QString hex = WriteFile("long.hex", ":020000040800F2\n:11000000000102030405060708090A0B0C0D0E0F1067\n");
    Open(hex, kShiftCtrlAlt);
    EXPECT_EQ(Status(1), "Create FlashFile error");
    // A failed conversion leaves no .xeh behind, and the label still names the HEX file.
    EXPECT_FALSE(QFile::exists(files.filePath("long.xeh")));
    EXPECT_EQ(Text("LM_BootFileLbl"), "File: <long.hex>");
    Open(QString());
    // The failure ends both modes as well: the next plain press asks with the plain dialog.
    EXPECT_EQ(dialogRequests, (QStringList{kRecreateRequest, kNormalRequest}));
}

TEST_F(FirmwarePageTest, CancelKeepsThePreviousFile)
{
    Open(WriteFile("first.hex", kSevenRowsText));
    // The recreate press is cancelled, so nothing is converted and the first choice stands.
    Open(QString(), kShiftCtrlAlt);
    EXPECT_EQ(dialogRequests, (QStringList{kNormalRequest, kRecreateRequest}));
    EXPECT_EQ(Text("LM_BootFileLbl"), "File: <first.hex>");
    // The cancelled recreate wrote no twin.
    EXPECT_EQ(ReadFile("first.xeh"), "<missing>");
    // The first file is still chosen: DownLoad goes on to look for the link.
    Click("LM_FlashWrite");
    // The window gets as far as the port check and refuses there.
    EXPECT_EQ(Status(1), kNotReady);
}

TEST_F(FirmwarePageTest, DownLoadWithoutPortIsRefused)
{
    Open(WriteFile("fw.hex", kSevenRowsText));
    Click("LM_FlashWrite");
    EXPECT_EQ(Status(1), kNotReady);
    // The refusal comes before the progress label is touched.
    EXPECT_EQ(Text("LM_bootDLProgress"), kInitialProgress);
}

// A window with an open port; the emulator's device is already running its bootloader.
class FirmwareDownloadTest : public FirmwareFixture<ConnectedFormFixture> {
protected:
    void SetUp() override
    {
        // The base set-up opens the window's port to the modem emulator.
        ConnectedFormFixture::SetUp();
        ASSERT_TRUE(files.isValid());
        // The device is put into its bootloader, and the log is cleared so ReceivedFrames holds
        // only this test's frames.
        modem->EnterBootloader();
        modem->ClearLog();
    }

    // Runs action once from the window's event processing between rows, as soon as the
    // bootloader has accepted `rows` rows; framesAtAction then holds what it had received.
    void WhenRowsAccepted(size_t rows, std::function<void()> action)
    {
        // The timer belongs to the form and is destroyed with it; with interval 0 it fires
        // whenever the window processes events, which the download lets happen between rows.
        auto *poll = new QTimer(form.get());
        poll->setInterval(0);
        QObject::connect(poll, &QTimer::timeout, [=, this] {
            // Keeps polling until enough rows have been accepted.
            if (modem->BootRows().size() < rows) return;
            // Stopped before the action, so a Click inside it that processes events cannot run the
            // action a second time.
            poll->stop();
            // Recorded before the action, so tests can compare what arrived afterwards.
            framesAtAction = modem->ReceivedFrames().size();
            action();
        });
        poll->start();
    }

    size_t framesAtAction = 0;
};

TEST_F(FirmwareDownloadTest, WithoutFileNothingIsShownOrSent)
{
    // No file has been chosen: the status stays as the opened port left it and nothing reaches the
    // modem.
    Click("LM_FlashWrite");
    EXPECT_EQ(Status(1), "Port (device) opened");
    EXPECT_EQ(Text("LM_bootDLProgress"), kInitialProgress);
    EXPECT_EQ(modem->ReceivedFrames(), Frames{});
}

enum class NotReady { PortClosed, KernelBusy, AddressOutOfRange };

struct NotReadyCase {
    const char *name;
    NotReady cause;
};

std::ostream &operator<<(std::ostream &out, const NotReadyCase &notReady) { return out << notReady.name; }

class FirmwareNotReadyTest : public FirmwareDownloadTest, public ::testing::WithParamInterface<NotReadyCase> {};

TEST_P(FirmwareNotReadyTest, RefusedAndNothingSent)
{
    Open(WriteFile("fw.hex", kSevenRowsText));
    // The cause is set up after the file is chosen, so only the link check can refuse the
    // download.
    switch (GetParam().cause) {
    case NotReady::PortClosed: Click("ClosePortBtn"); break;
    case NotReady::KernelBusy: Kernel->SetBusy(true); break;
    // 256 in this field is enough for the window to refuse the download.
    case NotReady::AddressOutOfRange: Find<QLineEdit>("LM_lbe_modbus_sram")->setText("256"); break;
    }
    Click("LM_FlashWrite");
    EXPECT_EQ(Status(1), kNotReady);
    EXPECT_EQ(Text("LM_bootDLProgress"), kInitialProgress);
    // Nothing reaches the modem, not even the identification frame.
    EXPECT_EQ(modem->ReceivedFrames(), Frames{});
}

INSTANTIATE_TEST_SUITE_P(FirmwareLink, FirmwareNotReadyTest,
                         ::testing::Values(NotReadyCase{"PortClosed", NotReady::PortClosed},
                                           NotReadyCase{"KernelBusy", NotReady::KernelBusy},
                                           NotReadyCase{"AddressOutOfRange", NotReady::AddressOutOfRange}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ImageCase {
    const char *name;
    QByteArray hexText;
    Qt::KeyboardModifiers press; // of the press that chooses the HEX file
    bool twin;                   // download the .xeh twin made in recreate mode instead
};

std::ostream &operator<<(std::ostream &out, const ImageCase &image) { return out << image.name; }

class FirmwareImageTest : public FirmwareDownloadTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(FirmwareImageTest, EveryRowInOrder)
{
    // The recreate press also writes fw.xeh, which the twin case then chooses with a plain press.
    Open(WriteFile("fw.hex", GetParam().hexText), GetParam().press);
    if (GetParam().twin) Open(files.filePath("fw.xeh"));
    Click("LM_FlashWrite");
    // All nine frames arrive in order: identification, start and seven rows.
    EXPECT_EQ(modem->ReceivedFrames(), Session(7));
    EXPECT_EQ(modem->BootRows(), kSevenFrames);
    EXPECT_EQ(Text("LM_bootLoaderVerLBl"), "BootLoader: <BL v2.1>");
    // Seven rows at 100 percent.
    EXPECT_EQ(Text("LM_bootDLProgress"), "DownLoad Progress [Row-%]: [7 - 100]");
    EXPECT_EQ(Bar(), 100);
    EXPECT_EQ(Status(1), "Downloading is complete");
    // After the download the kernel is no longer busy.
    EXPECT_FALSE(Kernel->Busy);
}

// The LF case is chosen in root mode with Shift and Ctrl held, whose filter lets .hex files
// through.
INSTANTIATE_TEST_SUITE_P(
    FirmwareImages, FirmwareImageTest,
    ::testing::Values(ImageCase{"HexWithCrLf", kSevenRowsText, Qt::NoModifier, false},
                      ImageCase{"HexWithLf", QByteArray(kSevenRowsText).replace("\r\n", "\n"), kShiftCtrl, false},
                      ImageCase{"XehTwin", kSevenRowsText, kShiftCtrlAlt, true}),
    [](const auto &info) { return std::string(info.param.name); });

struct FailureCase {
    const char *name;
    QString fileName;
    QByteArray content;
    emu::Fault fault;
    QString status;
    // How many leading frames of Session(7) reached the modem.
    size_t framesSent; // of the session for the seven rows
    QString bootLoader;
    QString progress;
    int bar;
};

std::ostream &operator<<(std::ostream &out, const FailureCase &failure) { return out << failure.name; }

class FirmwareFailureTest : public FirmwareDownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FirmwareFailureTest, EndsWithTheReason)
{
    const FailureCase &failure = GetParam();
    modem->SetFault(failure.fault);
    Open(WriteFile(failure.fileName, failure.content));
    Click("LM_FlashWrite");
    EXPECT_EQ(Status(1), failure.status);
    const Frames session = Session(7);
    // Compared with the leading part of the full session, so frames sent after the failure would
    // show up as a mismatch.
    EXPECT_EQ(modem->ReceivedFrames(), Frames(session.begin(), session.begin() + failure.framesSent));
    EXPECT_EQ(Text("LM_bootLoaderVerLBl"), failure.bootLoader);
    EXPECT_EQ(Text("LM_bootDLProgress"), failure.progress);
    EXPECT_EQ(Bar(), failure.bar);
    EXPECT_FALSE(Kernel->Busy);
}

// A silent device gets only the identification frame; the bad row spoils row 3 before anything is
// sent; the refused row comes after five frames (identification, start, three rows), with two rows
// counted as 28 percent since 2 × 100 / 7 truncates to 28; the 8-bit answer shows byte 0xFF as
// U+00FF; a whole .xeh record plus five stray bytes fails to read before any frame and leaves the
// labels untouched.
INSTANTIATE_TEST_SUITE_P(
    FirmwareFailures, FirmwareFailureTest,
    ::testing::Values(
        FailureCase{"SilentDevice", "fw.hex", kSevenRowsText, MakeFault(emu::Fault::Silence),
                    "Check boot mode / No answer", 1, kInitialBootLoader, kProgressTitle, 0},
        FailureCase{"BadRow", "fw.hex", QByteArray(kSevenRowsText).replace(":10001000", ":1000100"), {},
                    "Error hex-data [Row 3]", 0, kInitialBootLoader, kProgressTitle, 0},
        FailureCase{"ThirdRowRefused", "fw.hex", kSevenRowsText, MakeFault(emu::Fault::RawAnswer, "Err.", 4, 1),
                    "Check boot mode / Read port error <Err.>!", 5, "BootLoader: <BL v2.1>",
                    "DownLoad Progress [Row-%]: [2 - 28]", 28},
        FailureCase{"AnswerWith8BitByte", "fw.hex", kSevenRowsText, MakeFault(emu::Fault::RawAnswer, "Ok\xFF.", 2, 1),
                    QString::fromUtf8("Check boot mode / Read port error <Ok\u00FF.>!"), 3, "BootLoader: <BL v2.1>",
                    kProgressTitle, 0},
        FailureCase{"PartialXehRecord", "fw.xeh", XehRecord("000000000001FF") + "01234", {},
                    "Reading TypedFlashFile error", 0, kInitialBootLoader, kInitialProgress, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FirmwareDownloadTest, IdentificationBytesAbove7FShownAsLatin1)
{
    // The version holds byte 0xB5, which is above 0x7F.
    modem->SetBootloaderVersion("BL \xB5 2.1");
    Open(WriteFile("fw.hex", kSevenRowsText));
    Click("LM_FlashWrite");
    // The byte comes out as the Latin-1 letter U+00B5.
    EXPECT_EQ(Text("LM_bootLoaderVerLBl"), QString::fromUtf8("BootLoader: <BL \u00B5 2.1>"));
    EXPECT_EQ(Status(1), "Downloading is complete");
}

TEST_F(FirmwareDownloadTest, NextDownloadStartsTheBarAgainAndKeepsTheOldIdentification)
{
    Open(WriteFile("fw.hex", kSevenRowsText));
    Click("LM_FlashWrite");
    // The first download finishes in full.
    ASSERT_EQ(Bar(), 100);
    modem->EnterBootloader(); // the end-of-file record started the new firmware
    // The second download meets a silent device.
    modem->SetFault(MakeFault(emu::Fault::Silence));
    Click("LM_FlashWrite");
    EXPECT_EQ(Status(1), "Check boot mode / No answer");
    // The bar and the progress label start over even though the second download fails, while the
    // old identification stays because no new one came.
    EXPECT_EQ(Bar(), 0);
    EXPECT_EQ(Text("LM_bootDLProgress"), kProgressTitle);
    EXPECT_EQ(Text("LM_bootLoaderVerLBl"), "BootLoader: <BL v2.1>");
}

TEST_F(FirmwareDownloadTest, PortClosedDuringDownloadEndsItAtTheNextRow)
{
    Open(WriteFile("fw.hex", kSevenRowsText));
    // The port is closed from the event processing after two accepted rows.
    WhenRowsAccepted(2, [this] { Click("ClosePortBtn"); });
    Click("LM_FlashWrite");
    // At least 4 and fewer than 9 frames before the close proves it came mid-download.
    ASSERT_GE(framesAtAction, Session(2).size()) << "the port was not closed during the download";
    EXPECT_LT(framesAtAction, Session(7).size());
    EXPECT_EQ(modem->ReceivedFrames().size(), framesAtAction) << "nothing may be written after the close";
    EXPECT_EQ(Status(1), "Check boot mode / Port(device) closed");
    // Closing the port keeps the kernel but leaves it closed and not busy.
    ASSERT_NE(Kernel, nullptr);
    EXPECT_FALSE(Kernel->Opened);
    EXPECT_FALSE(Kernel->Busy);
}

TEST_F(FirmwareDownloadTest, ClosingTheWindowDuringDownloadFreesTheKernel)
{
    Open(WriteFile("fw.hex", kSevenRowsText));
    // Closing the window releases the kernel, while the form object itself lives until TearDown.
    WhenRowsAccepted(2, [this] { form->close(); });
    Click("LM_FlashWrite");
    ASSERT_GE(framesAtAction, Session(2).size()) << "the window was not closed during the download";
    EXPECT_LT(framesAtAction, Session(7).size());
    EXPECT_EQ(Kernel, nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(modem->ReceivedFrames().size(), framesAtAction);
}

TEST_F(FirmwareDownloadTest, SecondClickDuringDownloadIsRefusedAndLeavesItAlone)
{
    Open(WriteFile("fw.hex", kSevenRowsText));
    QString statusOfSecondClick;
    // Captured by reference; runs while the first download is still going.
    WhenRowsAccepted(2, [&] {
        Click("LM_FlashWrite");
        statusOfSecondClick = Status(1);
    });
    Click("LM_FlashWrite");
    // The kernel is busy with the first download, so the second click is refused.
    EXPECT_EQ(statusOfSecondClick, kNotReady);
    // The first download carries on unharmed: all nine frames arrive, each once.
    EXPECT_EQ(modem->ReceivedFrames(), Session(7));
    EXPECT_EQ(Status(1), "Downloading is complete");
    EXPECT_EQ(Bar(), 100);
    EXPECT_FALSE(Kernel->Busy);
}

} // namespace
