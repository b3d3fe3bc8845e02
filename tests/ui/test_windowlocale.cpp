// The window's language under each locale, as a user starts it: the probe program builds the
// window as the configurator does, under the row's environment, and prints what it shows.
#include <QCoreApplication>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <ostream>

#include "tests/ui/formfixture.h"

namespace {

// The probe starts a whole window offscreen in a separate process. The bound is large so that a
// slow machine does not fail the test, and it trips only when the probe hangs.
constexpr int kGenerousBoundMs = 60000;

using Captions = QMap<QString, QString>;

// Keyed as the probe prints its lines: mostly object names with their captions, plus the status
// line and the help page F1 would open. Russian pages lie at the top of the help folder and
// English ones under en/.
const Captions kRussian = {
    {"page0", "Параметры"},
    {"page1", "Скрипты"},
    {"page2", "Сервис"},
    {"page3", "Интеграции"},
    {"GroupBox1", "Порт устройства"},
    {"OpenBtn", "Открыть"},
    {"ReadBtn", "Считать"},
    {"LM_lbe_net_idLabel", "Идентификатор сети [Network ID]"},
    {"LM_RG_SRAM_script_enable_1", "Разрешено"},
    {"GroupBox18", "Прошивка"},
    {"LM_btn_listenport1", "Очистить"},
    {"PanHead3", "Отправка данных в модем (*Chirpstack REST API)"},
    {"status", "Недопустимое значение параметра ECHO режима (<5 мс)"},
    {"help", "vparams.html"},
};

const Captions kEnglish = {
    {"page0", "Parameters"},
    {"page1", "Scripts"},
    {"page2", "Service"},
    {"page3", "Integrations"},
    {"GroupBox1", "Device port"},
    {"OpenBtn", "Open"},
    {"ReadBtn", "Read"},
    {"LM_lbe_net_idLabel", "Network ID [NID]"},
    {"LM_RG_SRAM_script_enable_1", "Enabled"},
    {"GroupBox18", "Firmware"},
    {"LM_btn_listenport1", "Clear"},
    {"PanHead3", "Data to the modem (*ChirpStack REST API)"},
    {"status", "Invalid ECHO mode setting (<5 ms)"},
    {"help", "en/vparams.html"},
};

// captions points at one of the two tables, so several rows share it without copies.
struct LocaleCase {
    const char *name;
    QStringList environment; // NAME=value, over an environment without any locale variable
    const char *setting;     // [window] language
    const Captions *captions;
    QString qtCancel; // Qt's file dialog: its own translation, none under C
};

std::ostream &operator<<(std::ostream &out, const LocaleCase &c) { return out << c.name; }

class WindowLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(WindowLocaleTest, ShowsTheWindowInTheLanguageTheLocaleChooses)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The host's own locale variables are removed first, so that only the row's variables decide
    // the language the probe sees.
    for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) environment.remove(name);
    for (const QString &setting : GetParam().environment)
        environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
    // The offscreen platform lets the probe build and show its window without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess probe;
    probe.setProcessEnvironment(environment);
    // The probe gets the [window] language setting and the help folder that sits next to the test
    // binary.
    probe.start(QStringLiteral(LANGUAGE_PROBE_PATH),
                {GetParam().setting, QCoreApplication::applicationDirPath() + "/help"});
    ASSERT_TRUE(probe.waitForFinished(kGenerousBoundMs)) << "the probe did not end within the bound";
    // On a failure exit, the probe's stderr becomes the failure message.
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();

    Captions shown;
    // Each output line is split at its first tab into key and value. A repeated key keeps its last
    // value, and value() gives an empty string for a key the probe never printed, so a missing
    // caption fails.
    for (const QString &line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        shown.insert(line.section('\t', 0, 0), line.section('\t', 1));
    for (auto expected = GetParam().captions->begin(); expected != GetParam().captions->end(); ++expected)
        EXPECT_EQ(shown.value(expected.key()), expected.value()) << expected.key().toStdString();
    // Qt's Cancel comes from Qt's own translation. Under C it stays English even though the
    // window's captions are Russian.
    EXPECT_EQ(shown.value("dialog"), GetParam().qtCancel);
}

const QString kQtCancel = QStringLiteral("Cancel");
const QString kQtCancelInRussian = QStringLiteral("Отмена");

// C shows Russian captions with an English Cancel. LC_ALL=C still wins over LANGUAGE=en.
// LANGUAGE=ru:en puts Russian first although LANG is English.
INSTANTIATE_TEST_SUITE_P(
    Locales, WindowLocaleTest,
    ::testing::Values(LocaleCase{"Russian", {"LANG=ru_RU.UTF-8"}, "auto", &kRussian, kQtCancelInRussian},
                      LocaleCase{"C", {"LANG=C"}, "auto", &kRussian, kQtCancel},
                      LocaleCase{"CWithALanguageList", {"LC_ALL=C", "LANGUAGE=en"}, "auto", &kRussian, kQtCancel},
                      LocaleCase{"AmericanEnglish", {"LANG=en_US.UTF-8"}, "auto", &kEnglish, kQtCancel},
                      LocaleCase{"BritishEnglish", {"LANG=en_GB.UTF-8"}, "auto", &kEnglish, kQtCancel},
                      LocaleCase{"GermanWithoutTranslation", {"LANG=de_DE.UTF-8"}, "auto", &kEnglish, kQtCancel},
                      LocaleCase{"RussianFirstInTheList", {"LANG=en_US.UTF-8", "LANGUAGE=ru:en"}, "auto", &kRussian,
                                 kQtCancelInRussian},
                      LocaleCase{"EnglishSetUnderRussian", {"LANG=ru_RU.UTF-8"}, "en", &kEnglish, kQtCancel},
                      LocaleCase{"RussianSetUnderEnglish", {"LANG=en_US.UTF-8"}, "ru", &kRussian, kQtCancelInRussian}),
    [](const ::testing::TestParamInfo<LocaleCase> &info) { return info.param.name; });

} // namespace
