/*
 * Drives the service page of the main window through the modem emulator and checks its two
 * features. The first is the test exchange: a number is written to item 64 and read back. The
 * second is the port listener: a timer that prints each batch of received bytes as a numbered
 * line, newest on top, and can echo a byte back. WaitUntil pumps the event loop so the listener's
 * timer can fire while a test waits for output. ServiceFixture adds widget helpers on top of
 * either the connected fixture or the portless form fixture. Parameter tables cover how typed
 * values and echo settings are parsed and refused.
 */
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

#include "link/kernelunit_v2.h"
#include "tests/ui/connectedfixture.h"

namespace {

// Upper bound for any wait on the listener; a test that reaches it fails instead of hanging.
constexpr int kWaitLimitMs = 5000;  // generous: a tick comes every 500 ms at most
// Used where a test must prove that nothing happens: 1200 ms leaves room for at least two 500 ms
// ticks to fire and do nothing.
constexpr int kSeveralTicksMs = 1200; // at least two ticks of the 500 ms period

// Runs the event loop (and with it the listener's timer) until done() holds or the limit passes.
bool WaitUntil(const std::function<bool()> &done, int limitMs = kWaitLimitMs)
{
    // The clock is checked before each poll, so done() is always evaluated at least once and a
    // condition that already holds returns at once.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        // qWait processes events while sleeping, which lets the listener's timer and the
        // emulator's replies run between checks; a plain sleep would freeze them.
        QTest::qWait(10);
    }
    return true;
}

// Helpers shared by the window tests of this page, with or without a port.
template <class Fixture> class ServiceFixture : public Fixture {
protected:
    // Returns the listener output as one entry per line, index 0 being the newest.
    QStringList Lines()
    {
        const QString text = this->template Find<QPlainTextEdit>("LM_Lmemo_listen")->toPlainText();
        // Splitting an empty string would give one empty entry, so empty text is mapped to an
        // empty list and isEmpty() means no output.
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
    // Find lives in a dependent base class, so each helper calls it through this->template to make
    // the lookup compile.
    QTimer *Timer() { return this->template Find<QTimer>("ListenPortTimer"); }
    QPushButton *ListenButton() { return this->template Find<QPushButton>("LM_btn_listenport"); }
    void SetText(const QString &edit, const QString &text) { this->template Find<QLineEdit>(edit)->setText(text); }
    // click() toggles the box and emits its signals just as a user click would, so the echo
    // settings are validated exactly as in use.
    void ClickEcho() { this->template Find<QCheckBox>("LM_ECHOModCheck")->click(); }
};

// Runs against a form that is already connected to the emulated modem.
class ServicePageTest : public ServiceFixture<ConnectedFormFixture> {
protected:
    void SetUp() override
    {
        ConnectedFormFixture::SetUp();
        // Clears the frames logged while the port was set up, so ReceivedFrames() only shows what
        // the test itself caused.
        modem->ClearLog();
    }
    bool WaitForLines(const QStringList &lines)
    {
        // Passes only when the whole list matches, in order, so a missing line, an extra line or a
        // wrong order all keep it waiting until the limit.
        return WaitUntil([&] { return Lines() == lines; });
    }
};

// One row of the test-exchange table: the text typed, the status expected, the text the field
// shows afterwards, and what the device stored.
struct ExchangeTestCase {
    const char *name;
    QString typed;
    QString status;
    QString shown;
    // Two bytes, low byte first: 1234 is 0x04D2, stored as D2 04.
    std::optional<bytes> stored; // item 64 afterwards; none: the device was not asked at all
};

class ServiceExchangeTest : public ServicePageTest, public ::testing::WithParamInterface<ExchangeTestCase> {};

// Checks that the button writes the typed number, reads it back, shows the value read and reports
// success only when that text equals what was typed.
TEST_P(ServiceExchangeTest, ComparesTheTypedTextWithTheValueReadBack)
{
    SetText("LM_lbe_test_byte", GetParam().typed);

    Click("LM_btn_test");

    EXPECT_EQ(Status(1), GetParam().status);
    EXPECT_EQ(Find<QLineEdit>("LM_lbe_test_byte")->text(), GetParam().shown);
    // With no stored value the input was refused before any frame went out, so the modem log must
    // be empty.
    if (GetParam().stored) EXPECT_EQ(modem->Item(64), *GetParam().stored);
    else EXPECT_TRUE(modem->ReceivedFrames().empty());
    // The exchange must release the kernel whatever the result.
    EXPECT_FALSE(Kernel->Busy);
}

// "0100" and "$FF" are accepted as 100 (0x64) and 255 (0xFF) but fail the check because the text
// read back differs. "-" is refused, and so is 65536, which needs more than two bytes; neither
// sends anything.
INSTANTIATE_TEST_SUITE_P(
    Service, ServiceExchangeTest,
    ::testing::Values(ExchangeTestCase{"SameText", "1234", "Test ok", "1234", bytes{0xD2, 0x04}},
                      ExchangeTestCase{"Zero", "0", "Test ok", "0", bytes{0x00, 0x00}},
                      ExchangeTestCase{"LeadingZero", "0100", "Test error", "100", bytes{0x64, 0x00}},
                      ExchangeTestCase{"HexPrefix", "$FF", "Test error", "255", bytes{0xFF, 0x00}},
                      ExchangeTestCase{"InitialDash", "-", "Wrong param!", "-", std::nullopt},
                      ExchangeTestCase{"TooBig", "65536", "Wrong param!", "65536", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// The write is answered but the read-back gets no reply.
TEST_F(ServicePageTest, FailedReadBackLeavesTheStars)
{
    SetText("LM_lbe_test_byte", "77");
    emu::Fault silentRead;
    silentRead.kind = emu::Fault::Silence;
    // The first exchange is let through so the value is stored; only the second one, the read,
    // goes unanswered.
    silentRead.skip = 1; // the write is answered
    modem->SetFault(silentRead);

    Click("LM_btn_test");

    EXPECT_EQ(Status(1), "No device data");
    EXPECT_EQ(Find<QLineEdit>("LM_lbe_test_byte")->text(), "***");
    // 77 is 0x4D, so the write did reach the device even though the check failed.
    EXPECT_EQ(modem->Item(64), (bytes{0x4D, 0x00}));
}

// Plain mode: each tick that finds data adds one line with a running number and the bytes in hex,
// placed above the older lines.
TEST_F(ServicePageTest, PlainModeNumbersEachTickNewestFirst)
{
    Click("LM_btn_listenport");
    EXPECT_EQ(ListenButton()->text(), "[STOP]");
    EXPECT_TRUE(Timer()->isActive());
    ASSERT_TRUE(WaitUntil([&] { return Status(1) == "Listening started..."; }));
    EXPECT_TRUE(Lines().isEmpty());

    modem->SendUnsolicited({0x01, 0x02});
    ASSERT_TRUE(WaitForLines({"1. 01 02"})) << Lines().join('|').toStdString();
    modem->SendUnsolicited({0x03});
    ASSERT_TRUE(WaitForLines({"2. 03", "1. 01 02"})) << Lines().join('|').toStdString();
    modem->SendUnsolicited({0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD});
    ASSERT_TRUE(WaitForLines({"3. 01 03 00 00 00 0A C5 CD", "2. 03", "1. 01 02"}))
        << Lines().join('|').toStdString();
    // Plain mode only reads, so the modem must have received no frame at all.
    EXPECT_TRUE(modem->ReceivedFrames().empty()) << "plain mode sends nothing";

    Click("LM_btn_listenport");
    EXPECT_EQ(ListenButton()->text(), "[START]");
    EXPECT_FALSE(Timer()->isActive());
    // Stopping halts the timer but leaves the printed lines in place.
    EXPECT_EQ(Lines().size(), 3) << "stopping keeps the output";
}

// Echo mode uses a 50 ms tick and waits 10 ms for data. Of three bytes arriving together, only the
// first is sent back.
TEST_F(ServicePageTest, EchoModeSendsBackOneByteAndDropsTheRest)
{
    SetText("LM_Edit_ECHO_TOut", "50");
    SetText("LM_Edit_ECHO_ReadSleep", "10");
    ClickEcho();
    // With echo on, the timer period is taken from the period field.
    ASSERT_EQ(Timer()->interval(), 50);
    Click("LM_btn_listenport");
    ASSERT_TRUE(WaitUntil([&] { return Status(1) == "Listening started..."; }));

    modem->SendUnsolicited({0x01, 0x02, 0x03});

    // The echoed byte is printed as a ">>" line above the numbered line of the received byte, so
    // both appear in one tick.
    ASSERT_TRUE(WaitForLines({">> 01", "1. 01"})) << Lines().join('|').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !modem->ReceivedFrames().empty(); }));
    // Gives about six more 50 ms ticks; if bytes 02 or 03 had been kept, they would appear here as
    // further lines or frames.
    QTest::qWait(300); // several more echo ticks: 02 and 03 were discarded, nothing more comes
    EXPECT_EQ(Lines(), (QStringList{">> 01", "1. 01"}));
    EXPECT_EQ(modem->ReceivedFrames(), std::vector<bytes>{bytes{0x01}});
}

// The clear button empties the output and resets the line counter, while the listener keeps
// running.
TEST_F(ServicePageTest, ClearRestartsTheNumbering)
{
    Click("LM_btn_listenport");
    modem->SendUnsolicited({0x01});
    ASSERT_TRUE(WaitForLines({"1. 01"}));
    modem->SendUnsolicited({0x02});
    ASSERT_TRUE(WaitForLines({"2. 02", "1. 01"}));

    // Overwrites the status first, so the wait below only passes if clearing writes the listening
    // message again.
    form->ShowStatus("other", 1);
    Click("LM_btn_listenport1");
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_TRUE(Timer()->isActive()) << "clearing keeps the listener running";
    ASSERT_TRUE(WaitUntil([&] { return Status(1) == "Listening started..."; }));

    modem->SendUnsolicited({0x03});
    ASSERT_TRUE(WaitForLines({"1. 03"})) << Lines().join('|').toStdString();
}

// The output is capped at 5000 lines. It is prefilled with "old 5000" on top down to "old 1" at
// the bottom, so one new line must push out "old 1" and leave "old 2" last.
TEST_F(ServicePageTest, OutputKeepsTheNewestFiveThousandLines)
{
    QStringList old;
    for (int i = 5000; i >= 1; --i) old << "old " + QString::number(i);
    Click("LM_btn_listenport");
    Find<QPlainTextEdit>("LM_Lmemo_listen")->setPlainText(old.join('\n'));

    modem->SendUnsolicited({0x01});
    ASSERT_TRUE(WaitUntil([&] { return Lines().value(0) == "1. 01"; }));

    const QStringList lines = Lines();
    EXPECT_EQ(lines.size(), 5000);
    EXPECT_EQ(lines.value(1), "old 5000");
    EXPECT_EQ(lines.last(), "old 2");
}

// While the kernel is busy, ticks neither read the port nor change the status. The bytes stay
// buffered and are printed once the kernel is free.
TEST_F(ServicePageTest, NoTickExchangeWhileBusy)
{
    Click("LM_btn_listenport");
    Kernel->SetBusy(true);
    modem->SendUnsolicited({0x01});
    QTest::qWait(kSeveralTicksMs);
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_EQ(Status(1), "Port (device) opened");

    Kernel->SetBusy(false); // the bytes waited in the port
    ASSERT_TRUE(WaitForLines({"1. 01"}));
}

// With the port closed, each tick only reports that fact and keeps the timer running, so listening
// resumes by itself once the port is opened again.
TEST_F(ServicePageTest, ClosedPortIsNotReadUntilOpenedAgain)
{
    Click("ClosePortBtn");
    Click("LM_btn_listenport");
    QTest::qWait(kSeveralTicksMs);
    EXPECT_EQ(Status(1), "Port(device) closed");
    EXPECT_TRUE(Timer()->isActive());

    Click("OpenBtn");
    ASSERT_EQ(Status(1), "Port (device) opened");
    ASSERT_TRUE(WaitUntil([&] { return Status(1) == "Listening started..."; }));
    modem->SendUnsolicited({0x7E});
    ASSERT_TRUE(WaitForLines({"1. 7E"}));
}

// Refusal shown when a period or wait is below 5 ms or not a number. The refusal texts are
// compared exactly as written.
const QString kBelowFiveText = "Недопустимое значение параметра ECHO режима (<5 мс)";
// Refusal shown when the wait is over 500 ms.
const QString kWaitTooLongText = "Недопустимое значение параметра ECHO режима (ожидание >500 мс)";

// A wait typed far beyond what a tick may sleep must not take the window away from the user:
// a stop queued behind the ticks is handled within a generous bound.
TEST_F(ServicePageTest, TooLongEchoWaitKeepsTheWindowAnswering)
{
    // A wait of 600000 ms is refused when echo is switched on, so the checkbox stays off and the
    // listener below runs in plain mode.
    SetText("LM_Edit_ECHO_TOut", "5");
    SetText("LM_Edit_ECHO_ReadSleep", "600000");
    ClickEcho();
    EXPECT_EQ(Status(1), kWaitTooLongText);
    Click("LM_btn_listenport");
    modem->SendUnsolicited({0x01});

    // The stop click is queued for 1200 ms later; WaitUntil must see it handled, which only
    // happens if the ticks leave the event loop free.
    QTimer::singleShot(kSeveralTicksMs, ListenButton(), &QPushButton::click);
    ASSERT_TRUE(WaitUntil([&] { return ListenButton()->text() == "[START]"; }));
    EXPECT_FALSE(Timer()->isActive());
    EXPECT_EQ(Lines(), QStringList{"1. 01"}) << "the listener went on in plain mode";
    EXPECT_TRUE(modem->ReceivedFrames().empty()) << "nothing is echoed";
}

// One row of the echo-settings table: the period and wait as typed, the timer interval expected,
// and the refusal text.
struct EchoSettingsCase {
    const char *name;
    QString period;
    QString wait;
    // 500 is the plain-mode period, so a refused switch leaves the timer unchanged.
    int interval;    // 500: refused
    QString refusal; // empty: accepted
};

// Runs on a form with no port, because validating the settings needs no device.
class ServiceEchoSettingsTest : public ServiceFixture<FormFixture>,
                                public ::testing::WithParamInterface<EchoSettingsCase> {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        CreateForm();
    }
};

// A refused switch leaves the box unchecked and the period at 500; an accepted one sets the period
// from the field and leaves the status empty.
TEST_P(ServiceEchoSettingsTest, AcceptsOnlySettingsWithinTheirBounds)
{
    SetText("LM_Edit_ECHO_TOut", GetParam().period);
    SetText("LM_Edit_ECHO_ReadSleep", GetParam().wait);

    ClickEcho();

    const bool refused = !GetParam().refusal.isEmpty();
    EXPECT_EQ(Timer()->interval(), GetParam().interval);
    EXPECT_EQ(Find<QCheckBox>("LM_ECHOModCheck")->isChecked(), !refused);
    EXPECT_EQ(Status(1), GetParam().refusal);
    EXPECT_FALSE(Timer()->isActive()) << "switching echo mode never starts the listener";
}

// "$32" and "%1010" read as 0x32 = 50 and binary 1010 = 10, so hex and binary forms pass. The
// period has no upper limit while the wait stops at 500. When both fields are wrong, the
// below-five refusal is the one reported.
INSTANTIATE_TEST_SUITE_P(Service, ServiceEchoSettingsTest,
                         ::testing::Values(EchoSettingsCase{"PeriodBelowFive", "4", "10", 500, kBelowFiveText},
                                           EchoSettingsCase{"WaitNotANumber", "50", "abc", 500, kBelowFiveText},
                                           EchoSettingsCase{"PeriodNotANumber", "abc", "10", 500, kBelowFiveText},
                                           EchoSettingsCase{"WaitBelowFive", "50", "4", 500, kBelowFiveText},
                                           EchoSettingsCase{"NegativePeriod", "-50", "10", 500, kBelowFiveText},
                                           EchoSettingsCase{"Smallest", "5", "5", 5, ""},
                                           EchoSettingsCase{"IntegerRule", "$32", "%1010", 50, ""},
                                           EchoSettingsCase{"NoUpperLimitOnThePeriod", "100000", "10", 100000, ""},
                                           EchoSettingsCase{"LongestWait", "50", "500", 50, ""},
                                           EchoSettingsCase{"WaitJustTooLong", "50", "501", 500, kWaitTooLongText},
                                           EchoSettingsCase{"WaitOfTenMinutes", "5", "600000", 500, kWaitTooLongText},
                                           EchoSettingsCase{"BothWrong", "4", "600000", 500, kBelowFiveText}),
                         [](const auto &info) { return std::string(info.param.name); });

// Form without a port, for behavior that needs no device.
class ServiceNoPortTest : public ServiceFixture<FormFixture> {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        CreateForm();
    }
};

// Toggling echo while the listener runs keeps it active and switches the period between the period
// field (80) and 500.
TEST_F(ServiceNoPortTest, EchoSwitchChangesThePeriodOfARunningListener)
{
    SetText("LM_Edit_ECHO_TOut", "80");
    ClickEcho();
    EXPECT_FALSE(Timer()->isActive());
    Click("LM_btn_listenport");
    EXPECT_TRUE(Timer()->isActive());
    EXPECT_EQ(Timer()->interval(), 80);

    ClickEcho();
    EXPECT_TRUE(Timer()->isActive());
    EXPECT_EQ(Timer()->interval(), 500);
}

// Starting the listener clears the output at once. Without a port, the ticks then write neither
// lines nor status, so the earlier status stays.
TEST_F(ServiceNoPortTest, StartWithoutAPortEmptiesTheOutputAndShowsNothing)
{
    Find<QPlainTextEdit>("LM_Lmemo_listen")->setPlainText("1. 01");
    form->ShowStatus("before", 1);

    Click("LM_btn_listenport");
    EXPECT_EQ(ListenButton()->text(), "[STOP]");
    EXPECT_TRUE(Lines().isEmpty());
    QTest::qWait(kSeveralTicksMs);
    EXPECT_EQ(Status(1), "before");
    EXPECT_TRUE(Lines().isEmpty());

    Click("LM_btn_listenport");
    EXPECT_EQ(ListenButton()->text(), "[START]");
    EXPECT_FALSE(Timer()->isActive());
}

} // namespace
