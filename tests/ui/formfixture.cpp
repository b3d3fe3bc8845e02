/*
 * Sets up each window test: a temporary port folder, options pointing at the built configurator
 * and its help folder, and hooks that record help URLs, opened links, message texts and file
 * dialog requests in the fixture's lists instead of showing anything. CreateForm builds the window
 * from these options, so a test changes options or the port folder before calling it. TearDown
 * destroys the window first and only then checks that the global Kernel is gone.
 */
#include "tests/ui/formfixture.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "link/kernelunit_v2.h"
#include "tests/fixtures/patientwait.h"

void FormFixture::SetUp()
{
    // The folder is made by the QTemporaryDir constructor; if that failed, every port path below
    // would point nowhere, so the test stops here.
    ASSERT_TRUE(portFolder.isValid());
    options.portFolder = portFolder.path();
    options.versionFile = QStringLiteral(CONFIGURATOR_PATH);
    options.helpFolders = {QCoreApplication::applicationDirPath() + "/help"};
    options.answerWaitMs = kPatientAnswerWaitMs;
    // The network page speaks v3 to the server emulator without asking it first, unless a test
    // sets another version.
    options.settings.api = "v3";
    options.hooks.openHelp = [this](const QUrl &url, const HelpRefusal &) { openedHelp << url; };
    options.hooks.openUrl = [this](const QUrl &url) {
        openedUrls << url;
        return true;
    };
    options.hooks.showMessage = [this](const QString &, const QString &text) { messages << text; };
    options.hooks.openFileDialog = [this](QWidget *, const QString &title, const QString &filter,
                                          const QString &suffix) {
        dialogRequests << title + "|" + filter + "|" + suffix;
        // Tests set nextDialogAnswer before clicking; an empty answer is how they cancel the
        // dialog.
        return nextDialogAnswer;
    };
}

void FormFixture::TearDown()
{
    // The window must go before the check below, since destroying it is what should release the
    // kernel.
    form.reset();
    EXPECT_EQ(Kernel, nullptr) << "the window must leave no kernel behind";
}

void FormFixture::CreateForm()
{
    // Dropping the old window before building the new one means two windows, and two kernels,
    // never exist at once.
    form.reset();
    form = std::make_unique<TmForm>(options);
    form->show();
}

QString FormFixture::Status(int panel)
{
    // Panel 0 reads StatusPanel0; any other number reads StatusPanel1.
    return Find<QLabel>(panel == 0 ? "StatusPanel0" : "StatusPanel1")->text();
}

void FormFixture::Click(const QString &buttonName)
{
    auto *button = Find<QAbstractButton>(buttonName);
    // Find has already reported the missing control; this assertion only stops the click on a null
    // button.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

void FormFixture::ChooseFirmwareFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closed before the click, so the window reads the whole text.
    file.close();
    nextDialogAnswer = path;
    Click("LM_FlashOpenFile");
}

void FormFixture::LinkPort(const QString &name, const QString &target)
{
    // QFile::link fails when the name already exists in the folder.
    ASSERT_TRUE(QFile::link(target, portFolder.filePath(name)));
}
