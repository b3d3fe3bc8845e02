/*
 * Runs the built configurator as a separate process and checks its command-line answers. The info
 * options must print to stdout and exit with 0 without any display, and --check-help must print
 * the help page F1 would open plus its language, or exit with 1 when no help folder lies beside
 * the program. Start strips the display and locale variables it inherits, so only LANG and the
 * offscreen flag decide each run, and it bounds every run in time.
 */
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/tempfolder.h"

namespace {

// One minute for each started process.
constexpr int kGenerousBoundMs = 60000;

struct Ended {
    // Stays -1 when the run timed out or crashed, so any check of the status fails in those cases.
    int status = -1;
    QString out;
    QString err;
};

// The configurator as a user starts it, without a display unless offscreen is asked for, under
// the given locale (LANG).
Ended Start(const QString &program, const QStringList &arguments, bool offscreen, const QString &locale = "C")
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed for the
    // locale argument to decide; without DISPLAY and WAYLAND_DISPLAY the program has no display
    // unless offscreen is set.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(name);
    environment.insert("LANG", locale);
    if (offscreen) environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Ended run;
    // After a timeout the process is killed and reaped; the result keeps status -1 and empty
    // texts.
    if (!process.waitForFinished(kGenerousBoundMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "did not end within the bound";
        return run;
    }
    // A crash counts as -1, not as its exit code.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

const QString kHelpStart = QStringLiteral("Usage: lora-modem-configurator [--version | --help | --check-help]\n\n");

struct InfoCase {
    const char *name;
    QString argument;
    QString outStart; // stdout begins with this
    bool whole;       // ... and holds nothing more
};

class InfoOptionTest : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoOptionTest, AnswersWithoutADisplay)
{
    const Ended run = Start(QStringLiteral(CONFIGURATOR_PATH), {GetParam().argument}, false);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(GetParam().outStart)) << run.out.toStdString();
    // Only --version must match exactly; the help cases need just the usage line at the start.
    if (GetParam().whole) {
        EXPECT_EQ(run.out, GetParam().outStart);
    }
    EXPECT_EQ(run.err, QString());
}

INSTANTIATE_TEST_SUITE_P(
    Options, InfoOptionTest,
    testing::Values(InfoCase{"Version", "--version", "lora-modem-configurator " CONFIGURATOR_VERSION "\n", true},
                    InfoCase{"Help", "--help", kHelpStart, false}, InfoCase{"ShortHelp", "-h", kHelpStart, false}),
    [](const testing::TestParamInfo<InfoCase> &info) { return info.param.name; });

struct CheckHelpCase {
    const char *name;
    QString locale;
    QString page; // under the help folder beside the program
    QString language;
};

class CheckHelpTest : public testing::TestWithParam<CheckHelpCase> {};

TEST_P(CheckHelpTest, PrintsTheHelpPageThatF1FindsAndItsLanguage)
{
    const Ended run = Start(QStringLiteral(CONFIGURATOR_PATH), {QStringLiteral("--check-help")}, true, GetParam().locale);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The expected path is the built program's absolute folder, then help/, then the case's page.
    EXPECT_EQ(run.out, QFileInfo(QStringLiteral(CONFIGURATOR_PATH)).absolutePath() + "/help/" + GetParam().page
                           + "\nlanguage: " + GetParam().language + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CheckHelpTest,
    testing::Values(CheckHelpCase{"C", "C", "vparams.html", "ru"},
                    CheckHelpCase{"Russian", "ru_RU.UTF-8", "vparams.html", "ru"},
                    CheckHelpCase{"English", "en_US.UTF-8", "en/vparams.html", "en"}),
    [](const testing::TestParamInfo<CheckHelpCase> &info) { return info.param.name; });

TEST(CheckHelpOption, SaysSoWhenNoHelpPageIsFound)
{
    // A copy with no help folder beside it; the build's own data folder is not installed.
    TempFolder folder;
    const std::string copy = folder.Path("lora-modem-configurator");
    // The copy lies in a fresh folder with no help/ beside it, so the run must end with 1, print
    // nothing on stdout and end stderr with the missing page.
    std::filesystem::copy_file(CONFIGURATOR_PATH, copy);
    const Ended run = Start(QString::fromStdString(copy), {QStringLiteral("--check-help")}, true);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, QString());
    EXPECT_TRUE(run.err.endsWith("Help page not found: help/vparams.html\n")) << run.err.toStdString();
}

} // namespace
