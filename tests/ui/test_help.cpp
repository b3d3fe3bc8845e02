// F1 where the desktop cannot show a help page: the window shows it in a viewer of its own and
// says why in its status line.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <chrono>

#include "tests/ui/formfixture.h"
#include "ui/applicationname.h"

namespace {

// What the desktop has: an xdg-open script (standing for xdg-utils' with no browser, or with a
// browser that fails, by its documented exit statuses), or none on PATH.
struct DesktopCase {
    const char *name;
    const char *xdgOpen; // the script's body; nullptr: no xdg-open
    QString why;
};

std::ostream &operator<<(std::ostream &out, const DesktopCase &c) { return out << c.name; }

class HelpFallbackTest : public FormFixture, public ::testing::WithParamInterface<DesktopCase> {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        options.hooks.openHelp = nullptr; // the desktop's way, as the program has it
        ASSERT_TRUE(bin.isValid());
        if (GetParam().xdgOpen) {
            QFile script(bin.filePath("xdg-open"));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QByteArray("#!/bin/sh\n") + GetParam().xdgOpen + "\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit());
    }
    void TearDown() override
    {
        qputenv("PATH", path);
        FormFixture::TearDown();
    }

    // The viewer once it shows, waiting for the desktop's answer within a generous bound.
    QTextBrowser *Viewer()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            auto *viewer = form->findChild<QTextBrowser *>("HelpViewer");
            if ((viewer && viewer->isVisible()) || std::chrono::steady_clock::now() > end) return viewer;
            QTest::qWait(20);
        }
    }

    QTemporaryDir bin;
    QByteArray path;
};

TEST_P(HelpFallbackTest, ShowsThePageInItsOwnViewerAndSaysWhy)
{
    CreateForm();
    QTest::keyClick(form.get(), Qt::Key_F1);
    QTextBrowser *viewer = Viewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(viewer->isVisible());
    const QString help = QCoreApplication::applicationDirPath() + "/help/";
    EXPECT_EQ(viewer->source(), QUrl::fromLocalFile(help + "vparams.html"));
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_TRUE(viewer->screen()->availableGeometry().size().expandedTo(viewer->size()) ==
                viewer->screen()->availableGeometry().size())
        << "the viewer fits its screen";
    EXPECT_EQ(Status(1), "Help shown in the window's own viewer: " + GetParam().why);

    // The pages' own links lead from page to page: Tab to the first (the contents), Enter.
    viewer->setFocus();
    QTest::keyClick(viewer, Qt::Key_Tab);
    QTest::keyClick(viewer, Qt::Key_Return);
    EXPECT_EQ(viewer->source(), QUrl::fromLocalFile(help + "index.html"));
    EXPECT_TRUE(viewer->toPlainText().contains(QStringLiteral("Параметры")));

    // Another page goes to the same viewer.
    Click("flashfilebtn1");
    EXPECT_EQ(Viewer(), viewer);
    EXPECT_EQ(form->findChildren<QTextBrowser *>("HelpViewer").size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, HelpFallbackTest,
    ::testing::Values(DesktopCase{"NoXdgOpen", nullptr, "xdg-open is not installed (package xdg-utils)"},
                      DesktopCase{"NoBrowser", "exit 3", "no program to show web pages is installed"},
                      DesktopCase{"BrowserFails", "exit 4", "the program to show web pages failed"}),
    [](const auto &info) { return std::string(info.param.name); });

// Docks match the running window to its desktop entry by the entry's file name (Wayland) or by
// the window class the entry's StartupWMClass names (X11).
TEST(ApplicationName, MatchesTheDesktopEntry)
{
    NameApplication();
    QFile entry(QStringLiteral(DESKTOP_ENTRY_PATH));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_EQ(QGuiApplication::desktopFileName() + ".desktop", QFileInfo(entry.fileName()).fileName());
    EXPECT_TRUE(text.contains("\nStartupWMClass=" + QCoreApplication::applicationName() + "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nExec=" + QCoreApplication::applicationName() + "\n"))
        << "the class is the program's name";
}

} // namespace
