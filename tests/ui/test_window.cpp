/*
 * Checks the main window as a user first sees it, together with its fixed layout and the way its
 * help, links and settings are wired. It covers the start page and which controls are enabled, the
 * command codes stored on buttons, and the title built from a version file. F1 and the help button
 * open help files, and a missing page is reported. The window is placed and sized so it lies whole
 * on each emulated screen, and pages scroll where the screen is small. Outside text is shown
 * plain, and the REST URL field keeps a 2048-character limit. FormFixture supplies the form
 * options, recorded help openings and messages.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QScreen>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "tests/ui/formfixture.h"
#include "ui/windowplacement.h"

namespace {

class WindowTest : public FormFixture {};

TEST_F(WindowTest, StartsWithParametersPageAndOnlyOpenEnabled)
{
    CreateForm();
    EXPECT_EQ(form->objectName(), "mForm");
    EXPECT_STREQ(form->metaObject()->className(), "TmForm");
    // A fixed 1230 x 715 window; equal minimum and maximum sizes are what keep it from being
    // resized.
    EXPECT_EQ(form->size(), QSize(1230, 715));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the window must not be resizable";
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);

    auto *pages = Find<QTabWidget>("PageControl1");
    ASSERT_EQ(pages->count(), 4);
    EXPECT_EQ(pages->currentIndex(), 0);
    // The four tab captions are compared exactly as written.
    const QStringList captions = {"Параметры", "Скрипты", "Сервис", "Интеграции"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pages->tabText(i), captions[i]);

    EXPECT_TRUE(Find<QPushButton>("OpenBtn")->isEnabled());
    // Only the open and refresh buttons may be used before a port is open; the rest need a
    // connection.
    for (const char *name : {"ClosePortBtn", "ReadBtn", "WriteBtn", "DefBtn"})
        EXPECT_FALSE(Find<QPushButton>(name)->isEnabled()) << name;
    EXPECT_TRUE(Find<QPushButton>("RefreshBtn")->isEnabled());

    EXPECT_EQ(Find<QComboBox>("PortCombo")->count(), 0);
    EXPECT_EQ(Find<QLineEdit>("LM_lbe_modbus_sram")->text(), "85");
    // Defaults: echo period 50 ms while the listener timer stays at its plain 500 ms and idle.
    EXPECT_EQ(Find<QLineEdit>("LM_Edit_ECHO_TOut")->text(), "50");
    auto *timer = Find<QTimer>("ListenPortTimer");
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(Find<QLabel>("StatusPanel0")->width(), 120);
}

TEST_F(WindowTest, ButtonsCarryTheirCommandCodes)
{
    CreateForm();
    // Pairs of button name and the command code its tag must carry, checked one by one.
    const std::pair<const char *, int> tags[] = {
        {"LM_btn_test", 64},          {"LM_btn_IV", 192},
        {"LM_btn_NID", 193},          {"LM_btn_Act", 194},
        {"LM_btn_Class", 195},        {"LM_btn_DevAdr", 196},
        {"LM_btn_DevEUI", 197},       {"LM_btn_JoinEUI", 198},
        {"LM_btn_pin", 199},          {"LM_btn_AppKey", 200},
        {"LM_btn_NwkKey", 201},       {"LM_btn_eeprom_modbus", 203},
        {"LM_btn_CL", 214},           {"LM_btn_CLR", 215},
        {"LM_btn_sram_sriptssw", 71}, {"LM_btn_eeprom_sriptssw", 205},
        {"LM_btn_resetdevice", 72},   {"LM_btn_bootmode", 65352},
    };
    for (const auto &[name, tag] : tags) EXPECT_EQ(Tag(Find<QObject>(name)), tag) << name;
}

TEST_F(WindowTest, TitleCarriesTheVersionOfTheNamedFile)
{
    CreateForm();
    // The version comes from the version file named in the fixture's default options.
    EXPECT_EQ(form->windowTitle(), "Tavrel Configurator [1.5.2.2]");
}

TEST_F(WindowTest, TitleHasNoVersionForAForeignOrMissingFile)
{
    // A file with no version data, a missing path and an HTML file all give the bare title.
    for (const QString &file : {QStringLiteral("/bin/sh"), QStringLiteral("/no/such/file"),
                                QCoreApplication::applicationDirPath() + "/help/index.html"}) {
        options.versionFile = file;
        // The form is rebuilt for each file, so each title comes only from that file.
        CreateForm();
        EXPECT_EQ(form->windowTitle(), "Tavrel Configurator") << file.toStdString();
    }
}

// A page index, the modifiers held with F1, and the help file that page must open.
struct HelpCase {
    int page;
    Qt::KeyboardModifiers modifiers;
    const char *file;
};

class HelpKeyTest : public FormFixture, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpKeyTest, F1OpensTheHelpOfThePageInFront)
{
    CreateForm();
    Find<QTabWidget>("PageControl1")->setCurrentIndex(GetParam().page);
    // F1 goes to a field on the page, so the shortcut must work from any focused control and
    // whatever modifiers are held.
    QTest::keyClick(Find<QLineEdit>("LM_lbe_modbus_sram"), Qt::Key_F1, GetParam().modifiers);
    ASSERT_EQ(openedHelp.size(), 1);
    EXPECT_EQ(openedHelp[0].fileName(), GetParam().file);
    EXPECT_TRUE(openedHelp[0].isLocalFile());
    EXPECT_TRUE(messages.isEmpty());
}

// One case per tab, each with different modifiers, to show that modifiers never change which
// page's help opens.
INSTANTIATE_TEST_SUITE_P(Pages, HelpKeyTest,
                         ::testing::Values(HelpCase{0, Qt::NoModifier, "vparams.html"},
                                           HelpCase{1, Qt::NoModifier, "vsystem.html"},
                                           HelpCase{2, Qt::ShiftModifier, "vservice.html"},
                                           HelpCase{3, Qt::ControlModifier | Qt::AltModifier,
                                                    "vintegra.html"}));

TEST_F(WindowTest, HelpButtonOpensTheIndex)
{
    CreateForm();
    Click("flashfilebtn1");
    ASSERT_EQ(openedHelp.size(), 1);
    EXPECT_EQ(openedHelp[0].fileName(), "index.html");
}

TEST_F(WindowTest, MissingHelpPageIsReportedInAMessage)
{
    // The only help folder is one holding no help pages, so the lookup must fail.
    options.helpFolders = {portFolder.path()};
    CreateForm();
    QTest::keyClick(form.get(), Qt::Key_F1);
    EXPECT_TRUE(openedHelp.isEmpty());
    // The message names the relative help path that was looked for.
    EXPECT_EQ(messages, QStringList{"Help page not found: help/vparams.html"});
}

TEST_F(WindowTest, MissingHelpPageBoxShowsItsTextPlain)
{
    options.helpFolders = {portFolder.path()};
    // With the hook cleared, a real modal box is shown, so the test has to close it itself.
    options.hooks.showMessage = nullptr; // the real message box
    CreateForm();
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    // A zero-delay timer runs inside the box's own event loop while keyClick is blocked in it. It
    // reads the box and then accepts it so the key press can return.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        format = box->textFormat();
        shown = box->text();
        box->accept();
    });
    QTest::keyClick(form.get(), Qt::Key_F1);
    // Plain format keeps a path from being taken for markup.
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, "Help page not found: help/vparams.html");
}

// The screens uimain sets up: 1920 x 1080, 1366 x 768 and 1280 x 720, side by side. Where the
// window at 243, 112 would leave the screen, it moves just far enough: its frame's edge
// meets the screen's.
struct PlacementCase {
    // Only a label used in test names and in failure output.
    const char *name;
    int screen;
    bool keepsLeft;
    bool keepsTop;
    // The expected height is the screen's available height less 28 px of frame when the window
    // cannot fit in full.
    QSize size; // the window's: smaller where the screen cannot hold it (its pages then scroll)
};

// Lets gtest print a case by its name rather than its raw bytes.
std::ostream &operator<<(std::ostream &out, const PlacementCase &c) { return out << c.name; }

class WindowPlacementTest : public FormFixture, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(WindowPlacementTest, WindowLiesWhollyOnItsScreen)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_GT(screens.size(), GetParam().screen);
    QScreen *screen = screens[GetParam().screen];
    form = std::make_unique<TmForm>(options);
    // Where a window manager opens it on that screen.
    form->move(screen->geometry().topLeft() + QPoint(243, 112));
    form->show();
    const QRect frame = form->frameGeometry();
    const QRect area = screen->availableGeometry();
    EXPECT_TRUE(area.contains(frame)) << "the window leaves its screen";
    // A kept side stays at its offset; otherwise the frame's far edge must touch the available
    // area's edge. On 1366 x 768 the frame would end at 243 + 1234 = 1477 > 1366, so it moves
    // left.
    if (GetParam().keepsLeft) EXPECT_EQ(frame.left() - area.left(), 243);
    else EXPECT_EQ(frame.right(), area.right());
    if (GetParam().keepsTop) EXPECT_EQ(frame.top() - area.top(), 112);
    else EXPECT_EQ(frame.bottom(), area.bottom());
    EXPECT_EQ(form->size(), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowPlacementTest,
    ::testing::Values(PlacementCase{"Desktop1920x1080KeepsThePosition", 0, true, true, {1230, 715}},
                      PlacementCase{"Laptop1366x768", 1, false, false, {1230, 715}},
                      // less a 2 px border each side and a 24 px title bar
                      PlacementCase{"Screen1280x720", 2, false, false, {1230, 720 - 28}},
                      PlacementCase{"Laptop1366x768WithAPanel", 3, false, false, {1230, 724 - 28}}));

// On a screen too small for the window its pages sit in a scroll area, and every control can be
// scrolled into view; on one large enough nothing changes.
struct SmallScreenCase {
    // The case name, the screen index, and whether the pages must sit in a scroll area.
    const char *name;
    int screen;
    bool scrolls;
};

std::ostream &operator<<(std::ostream &out, const SmallScreenCase &c) { return out << c.name; }

class SmallScreenTest : public FormFixture, public ::testing::WithParamInterface<SmallScreenCase> {};

// On a small screen every button, line edit and combo box on every page must scroll fully into
// view; on large screens no scroll area is added.
TEST_P(SmallScreenTest, EveryControlStaysReachable)
{
    QScreen *screen = QGuiApplication::screens().value(GetParam().screen);
    ASSERT_NE(screen, nullptr);
    form = std::make_unique<TmForm>(options);
    form->move(screen->geometry().topLeft() + QPoint(243, 112));
    form->show();
    auto *scroll = form->findChild<QScrollArea *>("PageScrollArea");
    if (!GetParam().scrolls) {
        EXPECT_EQ(scroll, nullptr);
        EXPECT_EQ(form->size(), QSize(1230, 715));
        // Without scrolling, these panels must still be direct children of the form, so the layout
        // is left as designed.
        for (const char *name : {"Panel1", "Bevel1", "Panel2"}) {
            EXPECT_EQ(Find<QWidget>(name)->parentWidget(), form.get()) << name;
        }
        return;
    }
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(screen->availableGeometry().contains(form->frameGeometry()));
    // The scroll area must cover the whole client area.
    EXPECT_EQ(scroll->geometry(), form->rect());
    auto *pages = Find<QTabWidget>("PageControl1");
    QWidget *viewport = scroll->viewport();
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QStringList checked;
        for (QWidget *control : form->findChildren<QWidget *>()) {
            const bool isControl = qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control) ||
                                   qobject_cast<QComboBox *>(control);
            // Skips controls hidden on the current page and Qt's own internal children such as
            // scroll-bar parts.
            if (!isControl || !control->isVisibleTo(form.get()) || control->objectName().startsWith("qt_")) continue;
            scroll->ensureWidgetVisible(control, 0, 0);
            // Maps the control's rectangle into viewport coordinates after scrolling, so any part
            // left clipped fails containment.
            const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
            EXPECT_TRUE(viewport->rect().contains(shown)) << control->objectName().toStdString() << " on page " << page;
            checked << control->objectName();
        }
        // The open button lies outside the pages; finding it proves the port panel is inside the
        // scroll area too.
        EXPECT_TRUE(checked.contains("OpenBtn")) << "the port panel scrolls with the pages";
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SmallScreenTest,
                         ::testing::Values(SmallScreenCase{"Desktop1920x1080", 0, false},
                                           SmallScreenCase{"Laptop1366x768", 1, false},
                                           SmallScreenCase{"Screen1280x720", 2, true},
                                           SmallScreenCase{"Laptop1366x768WithAPanel", 3, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Checks FittedPosition, which takes the window size without frame, on a 1024 x 600 screen whose
// available area starts at y 24.
TEST(WindowPlacement, SideTooLongForTheScreenStartsAtItsAvailableArea)
{
    const QRect screen(0, 0, 1024, 600);
    const QRect available(0, 24, 1024, 576); // a panel across the top
    // Both sides are too long, so the window starts at the available area's corner, 0, 24.
    EXPECT_EQ(FittedPosition({243, 112}, {1230, 715}, screen, available), QPoint(0, 24));
    // 243 + 1000 > 1024 gives x = 1024 - 1000 = 24, and 112 + 500 > 600 gives y = 600 - 500 = 100.
    EXPECT_EQ(FittedPosition({243, 112}, {1000, 500}, screen, available), QPoint(24, 100));
    // 700 is taller than the 576 available, so y goes to the area's top, 24, while x is
    // right-aligned as before.
    EXPECT_EQ(FittedPosition({243, 112}, {1000, 700}, screen, available), QPoint(24, 24));
}

TEST_F(WindowTest, LogoOpensTheConfiguredAddressOrElseTheHelpIndex)
{
    CreateForm();
    // Without a configured address, the logo falls back to the help index.
    QTest::mouseClick(Find<QLabel>("Image1"), Qt::LeftButton);
    ASSERT_EQ(openedHelp.size(), 1);
    EXPECT_EQ(openedHelp[0].fileName(), "index.html");

    options.settings.logoUrl = "https://example.invalid/modem";
    // The form is rebuilt so the new setting is read at creation.
    CreateForm();
    QTest::mouseClick(Find<QLabel>("Image1"), Qt::LeftButton);
    EXPECT_EQ(openedUrls, QList<QUrl>{QUrl("https://example.invalid/modem")});
}

// Server fields are filled from the settings when the form is created; the token is kept in the
// field but shown masked.
TEST_F(WindowTest, NetworkServerFieldsComeFromTheInstallationAndTheTokenIsHidden)
{
    options.settings.baseUrl = "http://10.1.2.3:8080/api";
    options.settings.token = "secret.token.value";
    CreateForm();
    EXPECT_EQ(Find<QLineEdit>("LM_REST_lbe_URL")->text(), "http://10.1.2.3:8080/api");
    auto *token = Find<QLineEdit>("LM_REST_lbe_token");
    EXPECT_EQ(token->text(), "secret.token.value");
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
}

// Labels that show device answers, server messages, port paths or file names never take them
// for markup.
TEST_F(WindowTest, LabelsOfOutsideTextShowItPlain)
{
    CreateForm();
    for (const char *name : {"StatusPanel0", "StatusPanel1", "LM_lb_about", "LM_BootFileLbl",
                             "LM_bootLoaderVerLBl", "LM_bootDLProgress"})
        EXPECT_EQ(Find<QLabel>(name)->textFormat(), Qt::PlainText) << name;
}

// A configured base URL is used whole, or refused with a word: never cut to the field.
struct BaseUrlCase {
    const char *name;
    int length;
    bool shown; // false: the field stays empty and the status line says why
};

// Builds a URL of exactly the given length: a fixed 37-character URL cut to length, or padded with
// 'p' beyond it.
QString UrlOfLength(int length)
{
    const QString start = QStringLiteral("http://chirpstack-server.lan:8080/api");
    return length <= start.size() ? start.left(length) : start + QString(length - start.size(), 'p');
}

class BaseUrlTest : public FormFixture, public ::testing::WithParamInterface<BaseUrlCase> {};

// A URL up to 2048 characters is shown whole; a longer one leaves the field empty with a status
// message, never a cut value.
TEST_P(BaseUrlTest, ConfiguredUrlIsNeverCut)
{
    options.settings.baseUrl = UrlOfLength(GetParam().length);
    CreateForm();
    auto *url = Find<QLineEdit>("LM_REST_lbe_URL");
    EXPECT_EQ(url->maxLength(), 2048);
    EXPECT_EQ(url->text(), GetParam().shown ? options.settings.baseUrl : QString());
    EXPECT_EQ(Status(1), GetParam().shown ? QString() : QStringLiteral("REST API URL longer than 2048 characters"));
}

INSTANTIATE_TEST_SUITE_P(Lengths, BaseUrlTest,
                         ::testing::Values(BaseUrlCase{"ThirtyTwo", 32, true},
                                           BaseUrlCase{"ThirtyThree", 33, true},
                                           BaseUrlCase{"ChirpstackLan", 37, true},
                                           BaseUrlCase{"TwoHundred", 200, true},
                                           BaseUrlCase{"LongestThatFits", 2048, true},
                                           BaseUrlCase{"OneTooMany", 2049, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowTest, TypingOrPastingBeyondTheUrlLimitIsSaid)
{
    options.settings.baseUrl = UrlOfLength(2047);
    CreateForm();
    auto *url = Find<QLineEdit>("LM_REST_lbe_URL");
    url->setFocus();
    // Puts the cursor at the end with no selection, so typed keys append to the 2047 characters.
    url->end(false);
    QTest::keyClicks(url, "xy");
    // Only the first key fits the 2048 limit; the second is dropped and the status says so.
    EXPECT_EQ(url->text(), UrlOfLength(2047) + "x");
    EXPECT_EQ(Status(1), "REST API URL longer than 2048 characters");

    // Clears the status, so the message after pasting must come from the paste itself.
    form->ShowStatus(QString(), 1);
    url->clear();
    QGuiApplication::clipboard()->setText(UrlOfLength(3000));
    url->paste();
    // Pasting 3000 characters keeps the first 2048 and reports the overflow.
    EXPECT_EQ(url->text(), UrlOfLength(2048)) << "what fits is taken";
    EXPECT_EQ(Status(1), "REST API URL longer than 2048 characters");
}

} // namespace
