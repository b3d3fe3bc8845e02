/*
 * Tests the port panel: which serial ports the form lists and in what order, and how its Open,
 * Close and Refresh buttons drive the exchange kernel, the status bar and the link buttons. Each
 * test first links port names in the fixture's port folder to its own pseudo-terminal, or fills
 * options or the environment, and only then calls CreateForm, because the list is built when the
 * form is made. Remote ports are URLs taken from the install settings, and one test compares their
 * traffic with a local port's. Kernel is inspected directly to see the descriptor and opened state
 * behind what the buttons show.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <fcntl.h>
#include <linux/serial.h>
#include <termios.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "link/kernelunit_v2.h"
#include "emulator/modememulator.h"
#include "tests/fixtures/loopbackport.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/serialserver.h"
#include "tests/ui/formfixture.h"
#include "ui/installsettings.h"

namespace {

// Adds to the form fixture the checks that the port tests share, plus one pseudo-terminal per test
// to back every linked port name.
class PortPanelTest : public FormFixture {
protected:
    // Checks all five link buttons at once, so a single stray enabled or disabled button fails the
    // test. Open means reading is allowed but not writing or the Def button.
    bool LinkButtonsShowOpen()
    {
        return !Find<QPushButton>("OpenBtn")->isEnabled() && Find<QPushButton>("ClosePortBtn")->isEnabled()
            && Find<QPushButton>("ReadBtn")->isEnabled() && !Find<QPushButton>("WriteBtn")->isEnabled()
            && !Find<QPushButton>("DefBtn")->isEnabled();
    }
    // Closed means only Open is usable; the same five buttons are checked, so the open and closed
    // states never both hold.
    bool LinkButtonsShowClosed()
    {
        return Find<QPushButton>("OpenBtn")->isEnabled() && !Find<QPushButton>("ClosePortBtn")->isEnabled()
            && !Find<QPushButton>("ReadBtn")->isEnabled() && !Find<QPushButton>("WriteBtn")->isEnabled()
            && !Find<QPushButton>("DefBtn")->isEnabled();
    }
    // The ports the list holds, each by its whole path (the list may show only its end).
    QStringList Ports()
    {
        auto *combo = Find<QComboBox>("PortCombo");
        QStringList paths;
        // Items come back in list order, so comparing whole lists also checks the sorting.
        for (int i = 0; i < combo->count(); ++i) paths << combo->itemData(i).toString();
        return paths;
    }
    // The whole path of the port the status bar names: its tooltip where the panel shows only
    // the path's end.
    QString PanelPort()
    {
        auto *panel = Find<QLabel>("StatusPanel0");
        // An empty tooltip means the label already shows the whole path, so the text is the path.
        return panel->toolTip().isEmpty() ? panel->text() : panel->toolTip();
    }
    // Linked names point at its slave side, and an emulator on its master side answers what the
    // form sends.
    PtyPair pty;
};

// Linked out of order, the adapters come back sorted, USB0 before USB1. ttyS0 is left out because,
// with the fixture's default UART check, a serial name on a pty has no known type.
TEST_F(PortPanelTest, ListsPortsSortedAndPreselectsTheFirst)
{
    LinkPort("ttyUSB1", QString::fromStdString(pty.slavePath));
    LinkPort("ttyUSB0", QString::fromStdString(pty.slavePath));
    LinkPort("ttyS0", QString::fromStdString(pty.slavePath));
    CreateForm();
    EXPECT_EQ(Ports(), QStringList({portFolder.filePath("ttyUSB0"), portFolder.filePath("ttyUSB1")}));
    EXPECT_EQ(Find<QComboBox>("PortCombo")->currentIndex(), 0);
}

// A pty is no UART; the stand-in says what an on-board UART's driver would.
TEST_F(PortPanelTest, ListsUartsWithAKnownTypeAfterTheAdapters)
{
    LinkPort("ttyUSB0", QString::fromStdString(pty.slavePath));
    LinkPort("ttyS1", QString::fromStdString(pty.slavePath));
    LinkPort("ttyS0", QString::fromStdString(pty.slavePath));
    LinkPort("ttyAMA0", QString::fromStdString(pty.slavePath));
    const std::string spare = portFolder.filePath("ttyS1").toStdString();
    // The path is captured by value, because the lambda is called later, when CreateForm lists the
    // ports.
    options.uartTypeOf = [spare](const std::string &path) { return path == spare ? PORT_UNKNOWN : PORT_16550A; };
    options.settings.remotePorts = {"tcp://10.0.0.5:4001"};
    CreateForm();
    EXPECT_EQ(Ports(), QStringList({portFolder.filePath("ttyUSB0"), portFolder.filePath("ttyAMA0"),
                                    portFolder.filePath("ttyS0"), "tcp://10.0.0.5:4001"}));
}

// Remote URLs follow the local ports in the order the settings give them. Their text is the whole
// URL, unlike local paths, which may be shown cut to their end.
TEST_F(PortPanelTest, ListsTheSettingsRemotePortsAfterTheLocalOnes)
{
    LinkPort("ttyUSB0", QString::fromStdString(pty.slavePath));
    options.settings.remotePorts = {"tcp://10.0.0.5:4001", "rfc2217://cabinet-3:2217"};
    CreateForm();
    auto *combo = Find<QComboBox>("PortCombo");
    EXPECT_EQ(Ports(), QStringList({portFolder.filePath("ttyUSB0"), "tcp://10.0.0.5:4001", "rfc2217://cabinet-3:2217"}));
    EXPECT_EQ(combo->itemText(1), "tcp://10.0.0.5:4001") << "a serial server's address is no path to cut";
    EXPECT_EQ(combo->itemText(2), "rfc2217://cabinet-3:2217");
    // Adding remote ports does not move the preselection off the first local port.
    EXPECT_EQ(combo->currentIndex(), 0);
}

// Reads the real install settings from an INI file written in a temporary folder.
TEST(InstallSettings, RemotePortsComeFromTheSettingsFileInItsOrder)
{
    QTemporaryDir system, user;
    ASSERT_TRUE(system.isValid() && user.isValid());
    // Both QSettings scopes are moved to temporary folders, so no machine-wide or user file can
    // add to or change the result.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, system.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, user.path());
    ASSERT_TRUE(QDir(user.path()).mkpath("lora-modem-configurator"));
    QFile file(user.filePath("lora-modem-configurator/configurator.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One comma-separated value with a space after the comma must become two entries, trimmed and
    // in written order.
    file.write("[ports]\nremote=tcp://10.0.0.5:4001, rfc2217://cabinet-3:2217\n");
    file.close();
    EXPECT_EQ(ReadInstallSettings().remotePorts, QStringList({"tcp://10.0.0.5:4001", "rfc2217://cabinet-3:2217"}));
}

// The parameter picks the URL form: true gives the RFC 2217 URL, false the raw TCP one.
class RemotePortTest : public PortPanelTest, public ::testing::WithParamInterface<bool> {};

// "Считать" through ser2net takes from the modem exactly what it takes on a local line.
TEST_P(RemotePortTest, OpensAndReadsLikeALocalPort)
{
    // Skips the test rather than failing when no serial server program is installed.
    if (!SerialServer::Available()) GTEST_SKIP() << "ser2net is not installed (scripts/setup-deps)";
    // The first pass reads through a local port only to record the request frames; they are the
    // reference for the remote read.
    emu::ModemEmulator localModem(pty.master);
    localModem.Start();
    LinkPort("ttyUSB0", QString::fromStdString(pty.slavePath));
    CreateForm();
    Click("OpenBtn");
    Click("ReadBtn");
    ASSERT_EQ(Status(1), "Reading done");
    const std::vector<bytes> localRequests = localModem.ReceivedFrames();
    // Drops the first form, so the next CreateForm builds a fresh one from the changed options.
    form.reset();

    PtyPair remotePty;
    emu::ModemEmulator remoteModem(remotePty.master);
    remoteModem.Start();
    // The server exposes the second pty over the network, so the remote modem is a separate
    // emulator with its own frame log.
    SerialServer server(remotePty.slavePath);
    const QString url = QString::fromStdString(GetParam() ? server.ComPortUrl() : server.RawUrl());
    options.settings.remotePorts = {url};
    // With the local link gone, the remote URL is the only entry, which the count of 1 checks.
    ASSERT_TRUE(QFile::remove(portFolder.filePath("ttyUSB0")));
    CreateForm();
    auto *combo = Find<QComboBox>("PortCombo");
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), url);
    Click("OpenBtn");
    EXPECT_EQ(Status(1), "Port (device) opened");
    // For a remote port the status panel names the whole URL.
    EXPECT_EQ(Status(0), url);
    EXPECT_TRUE(LinkButtonsShowOpen());
    Click("ReadBtn");
    EXPECT_EQ(Status(1), "Reading done");
    // The remote modem must receive exactly the same frames, byte for byte and in order, as the
    // local one did.
    EXPECT_EQ(remoteModem.ReceivedFrames(), localRequests);
    Click("ClosePortBtn");
    EXPECT_EQ(Status(1), "Port(device) closed");
}

// Names the two instances Raw and Rfc2217 after the URL form they use.
INSTANTIATE_TEST_SUITE_P(Ser2net, RemotePortTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Rfc2217" : "Raw"; });

TEST_F(PortPanelTest, UnreachableRemotePortShowsTheCause)
{
    // A loopback port that nothing listens on, so the connection is refused at once and no timeout
    // is needed.
    const QString url = "tcp://127.0.0.1:" + QString::number(UnusedLoopbackPort());
    options.settings.remotePorts = {url};
    CreateForm();
    Click("OpenBtn");
    // The message names both the URL and the cause, and the buttons stay in the closed state.
    EXPECT_EQ(Status(1), "Port \"" + url + "\" not reachable: connection refused");
    EXPECT_TRUE(LinkButtonsShowClosed());
}

// One RS-485 setting case: a name for the test suffix, the setting texts put in the install
// settings, the status expected after Open, and whether the port must end up open.
struct Rs485SettingCase {
    std::string name;
    Rs485Texts setting;
    QString status;
    bool opened;
};

class PortRs485SettingTest : public PortPanelTest, public ::testing::WithParamInterface<Rs485SettingCase> {};

// A pty, like a USB adapter, has no RS-485 mode of its own to switch.
TEST_P(PortRs485SettingTest, OpenSaysWhatTheSettingMeetsOnce)
{
    LinkPort("ttyUSB0", QString::fromStdString(pty.slavePath));
    options.settings.rs485 = GetParam().setting;
    CreateForm();
    Click("OpenBtn");
    EXPECT_EQ(Status(1), GetParam().status);
    // The expected state picks which button check runs, and its result must be true.
    EXPECT_EQ(GetParam().opened ? LinkButtonsShowOpen() : LinkButtonsShowClosed(), true);
}

// Keep and Off open plainly; On opens with a note because the pty cannot switch direction itself;
// an unknown word refuses to open, and the status names the three valid words and the one given.
INSTANTIATE_TEST_SUITE_P(
    Settings, PortRs485SettingTest,
    ::testing::Values(Rs485SettingCase{"Keep", {"keep", "", "", ""}, "Port (device) opened", true},
                      Rs485SettingCase{"On", {"on", "high", "5", "0"},
                                       "Port (device) opened; this port switches direction by itself", true},
                      Rs485SettingCase{"Off", {"off", "", "", ""}, "Port (device) opened", true},
                      Rs485SettingCase{"Misspelt", {"yes", "", "", ""}, "[line] rs485: keep, on or off, not \"yes\"", false}),
    [](const auto &info) { return info.param.name; });

// Opens a linked port and checks, through the kernel's own descriptor, the line settings actually
// applied.
TEST_F(PortPanelTest, OpensAndClosesAPortThroughTheKernel)
{
    LinkPort("ttyUSB0", QString::fromStdString(pty.slavePath));
    CreateForm();
    const QString path = portFolder.filePath("ttyUSB0");

    Click("OpenBtn");
    EXPECT_EQ(Status(1), "Port (device) opened");
    EXPECT_EQ(PanelPort(), path);
    EXPECT_TRUE(LinkButtonsShowOpen());
    ASSERT_NE(Kernel, nullptr);
    EXPECT_TRUE(Kernel->Opened);
    termios attributes{};
    // tcgetattr reads the settings from the open descriptor, so this checks what the device got,
    // not what the form shows.
    ASSERT_EQ(tcgetattr(Kernel->Handle, &attributes), 0);
    // The expected line is 19200 baud, 8 data bits, no parity, one stop bit and no hardware flow
    // control.
    EXPECT_EQ(cfgetospeed(&attributes), B19200);
    EXPECT_EQ(attributes.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(attributes.c_cflag & (PARENB | CSTOPB | CRTSCTS));

    // Closing clears both status panels' port name, the opened flag and the handle, which goes
    // back to 0.
    Click("ClosePortBtn");
    EXPECT_EQ(Status(1), "Port(device) closed");
    EXPECT_EQ(Status(0), "");
    EXPECT_TRUE(LinkButtonsShowClosed());
    EXPECT_FALSE(Kernel->Opened);
    EXPECT_EQ(Kernel->Handle, 0);
}

// ttyUSB9 is deleted after CreateForm, so it is still listed but its open fails.
TEST_F(PortPanelTest, FailedOpenShowsTheKernelTextAndKeepsTheKernelForTheNextOpen)
{
    LinkPort("ttyUSB0", QString::fromStdString(pty.slavePath));
    LinkPort("ttyUSB9", QString::fromStdString(pty.slavePath));
    CreateForm();
    ASSERT_TRUE(QFile::remove(portFolder.filePath("ttyUSB9"))); // gone after the listing
    auto *combo = Find<QComboBox>("PortCombo");
    combo->setCurrentIndex(1);

    Click("OpenBtn");
    const QString missing = portFolder.filePath("ttyUSB9");
    // The failing path is quoted in the message; the text ends with a space.
    EXPECT_EQ(Status(1), "Port \"" + missing + "\" busy or not exist ");
    EXPECT_EQ(Status(0), "");
    EXPECT_TRUE(LinkButtonsShowClosed());
    // The kernel made for the failed attempt is kept; the next Open must reuse that same object,
    // not make a new one.
    TExchangeKernel *firstKernel = Kernel;
    ASSERT_NE(firstKernel, nullptr);

    combo->setCurrentIndex(0);
    Click("OpenBtn");
    EXPECT_EQ(Status(1), "Port (device) opened");
    EXPECT_EQ(Kernel, firstKernel);
}

// A file that happens to carry an adapter's name is listed (it opens), but opening it writes
// nothing and says what any port that cannot be used says.
TEST_F(PortPanelTest, FileNamedLikeAPortIsNotOpenedAndStaysUntouched)
{
    const QString content = QStringLiteral("[lorawan]\nclass = \"A\"\n");
    {
        QFile file(portFolder.filePath("ttyUSB0"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
    }
    CreateForm();
    const QString path = portFolder.filePath("ttyUSB0");
    Find<QComboBox>("PortCombo")->setCurrentIndex(0);
    // The regular file is listed under its whole path like any adapter.
    ASSERT_EQ(Find<QComboBox>("PortCombo")->currentData().toString(), path);

    Click("OpenBtn");
    // A file gets the same message as a missing or busy port.
    EXPECT_EQ(Status(1), "Port \"" + path + "\" busy or not exist ");
    EXPECT_EQ(Status(0), "");
    EXPECT_TRUE(LinkButtonsShowClosed());
    ASSERT_NE(Kernel, nullptr);
    EXPECT_FALSE(Kernel->Opened);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Content identical to what was written shows that the failed open wrote nothing into the
    // file.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), content);
}

// The demo links its modem in a folder of the user's own and names it in LORA_MODEM_PORT.
TEST_F(PortPanelTest, ListsThePortTheEnvironmentNamesBesideTheAdapters)
{
    // The demo port lives in its own temporary folder outside the port folder, beside a real
    // adapter on a second pty.
    QTemporaryDir own;
    const QString demoPort = own.filePath("ttyUSB-emu");
    ASSERT_TRUE(QFile::link(QString::fromStdString(pty.slavePath), demoPort));
    PtyPair adapter;
    LinkPort("ttyUSB0", QString::fromStdString(adapter.slavePath));
    ::setenv("LORA_MODEM_PORT", demoPort.toUtf8().constData(), 1);
    // The variable is set only while the form is built, since the list is made then; unsetting it
    // keeps it from reaching later tests.
    CreateForm();
    ::unsetenv("LORA_MODEM_PORT");
    auto *combo = Find<QComboBox>("PortCombo");
    const QStringList items = Ports();
    QStringList expected{portFolder.filePath("ttyUSB0"), demoPort};
    // The environment port is sorted in with the adapters, not appended at the end.
    expected.sort();
    EXPECT_EQ(items, expected);

    // The demo's folder is longer than the list is wide: the list and the status bar show the
    // port's name, the whole path is their tooltip.
    const int demo = static_cast<int>(items.indexOf(demoPort));
    // The item shows only the file name; its tooltip role keeps the whole path.
    EXPECT_EQ(combo->itemText(demo), "ttyUSB-emu");
    EXPECT_EQ(combo->itemData(demo, Qt::ToolTipRole).toString(), demoPort);
    combo->setCurrentIndex(demo);
    Click("OpenBtn");
    EXPECT_EQ(Status(1), "Port (device) opened");
    // After Open the status panel shows the short name with the path as its tooltip, and Close
    // clears both.
    EXPECT_EQ(Status(0), "ttyUSB-emu");
    EXPECT_EQ(Find<QLabel>("StatusPanel0")->toolTip(), demoPort);
    Click("ClosePortBtn");
    EXPECT_EQ(Status(0), "");
    EXPECT_EQ(Find<QLabel>("StatusPanel0")->toolTip(), "");
}

// A path named in the environment that does not exist is left out of the list.
TEST_F(PortPanelTest, PortTheEnvironmentNamesIsListedOnlyWhenItIsThere)
{
    LinkPort("ttyUSB0", QString::fromStdString(pty.slavePath));
    ::setenv("LORA_MODEM_PORT", "/nonexistent/ttyUSB-emu", 1);
    CreateForm();
    ::unsetenv("LORA_MODEM_PORT");
    EXPECT_EQ(Ports(), QStringList{portFolder.filePath("ttyUSB0")});
}

// Refresh while a port is open closes it without any message and clears the selection, so the next
// Open must ask for a port.
TEST_F(PortPanelTest, RefreshWhileOpenClosesSilentlyAndLeavesNothingSelected)
{
    LinkPort("ttyUSB0", QString::fromStdString(pty.slavePath));
    CreateForm();
    const QString path = portFolder.filePath("ttyUSB0");
    Click("OpenBtn");
    ASSERT_TRUE(Kernel && Kernel->Opened);

    Click("RefreshBtn");
    EXPECT_FALSE(Kernel->Opened);
    // The last status line stays as Open left it; the port panel keeps naming the old path.
    EXPECT_EQ(Status(1), "Port (device) opened") << "a refresh shows no message";
    EXPECT_EQ(PanelPort(), path);
    EXPECT_TRUE(LinkButtonsShowClosed());
    EXPECT_EQ(Find<QComboBox>("PortCombo")->currentIndex(), -1);

    Click("OpenBtn");
    // With nothing selected, Open asks for a port and leaves the kernel closed.
    EXPECT_EQ(Status(1), "Choose device port");
    EXPECT_FALSE(Kernel->Opened);
}

// With no port at all, Open asks for one and does not create a kernel, unlike a failed open of a
// chosen port.
TEST_F(PortPanelTest, OpenWithoutAnyPortAsksToChooseOne)
{
    CreateForm();
    Click("OpenBtn");
    EXPECT_EQ(Status(1), "Choose device port");
    EXPECT_EQ(Kernel, nullptr);
}

TEST_F(PortPanelTest, ClosingTheWindowClosesThePortAndFreesTheKernel)
{
    LinkPort("ttyUSB0", QString::fromStdString(pty.slavePath));
    CreateForm();
    Click("OpenBtn");
    ASSERT_TRUE(Kernel && Kernel->Opened);
    // The descriptor number is saved first, because closing the window must free the kernel.
    const int handle = Kernel->Handle;
    form->close();
    EXPECT_EQ(Kernel, nullptr);
    // fcntl F_GETFD returns -1 on a descriptor that is not open, so this shows the port was really
    // closed.
    EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "the port's descriptor must be closed";
}

} // namespace
