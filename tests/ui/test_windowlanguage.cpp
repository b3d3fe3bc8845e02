// The choice of the window's language from the setting and the desktop's preferred languages.
#include <gtest/gtest.h>

#include <ostream>

#include "ui/windowlanguage.h"

namespace {

// One row of the choice: setting is the [window] language value, localeName and uiLanguages what
// the locale reports, translations the names of the translation files on offer, and chosen the
// expected language name and whether Qt's own dialogs are translated.
struct ChoiceCase {
    const char *name;
    const char *setting;
    const char *localeName;
    QStringList uiLanguages; // as QLocale::uiLanguages() gives them
    QStringList translations;
    WindowLanguage chosen;
};

// Google Test prints a parameter through this, so a failing row is reported by its name alone.
std::ostream &operator<<(std::ostream &out, const ChoiceCase &c) { return out << c.name; }

class WindowLanguageTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(WindowLanguageTest, ChoosesTheFirstPreferredLanguageWithATranslation)
{
    const ChoiceCase &c = GetParam();
    // Names are compared as std::string so that Google Test can print both values when they
    // differ.
    const WindowLanguage chosen = ChooseWindowLanguage(c.setting, c.localeName, c.uiLanguages, c.translations);
    EXPECT_EQ(chosen.name.toStdString(), c.chosen.name.toStdString());
    EXPECT_EQ(chosen.translateQtDialogs, c.chosen.translateQtDialogs);
}

// With only "en" on offer, the rows still expect "ru" to be chosen: Russian needs no translation
// file here. Under C or POSIX the expected result is Russian with Qt's dialogs untranslated.
const QStringList kEnglishOnly = {"en"};
// Both the bare and the territory form are on offer, so pt_BR can be kept whole while pt_PT falls
// back to pt.
const QStringList kPortuguese = {"en", "pt", "pt_BR"};

// Traced rows: in UntranslatedSkippedForRussian, de-DE and de have no translation, so ru-RU is the
// next preference and gives "ru". In FirstPreferenceWinsOverAWholeMatchLater, de-AT matches "de"
// by its language part before pt-BR's exact match is reached. A setting other than auto decides
// alone, letter case ignored, and an unknown one such as "de" gives "en". The lambda names each
// instance after its row, so the names must be unique and valid Google Test names.
INSTANTIATE_TEST_SUITE_P(
    Choices, WindowLanguageTest,
    ::testing::Values(
        ChoiceCase{"Russian", "auto", "ru_RU", {"ru-RU", "ru-Cyrl-RU", "ru"}, kEnglishOnly, {"ru", true}},
        ChoiceCase{"AmericanEnglish", "auto", "en_US", {"en-US", "en-Latn-US", "en"}, kEnglishOnly, {"en", true}},
        // Qt lists no bare "en" for en_GB: the language part is matched.
        ChoiceCase{"BritishEnglish", "auto", "en_GB", {"en-GB", "en-Latn-GB"}, kEnglishOnly, {"en", true}},
        ChoiceCase{"GermanWithoutTranslation", "auto", "de_DE", {"de-DE", "de-Latn-DE", "de"}, kEnglishOnly,
                   {"en", true}},
        ChoiceCase{"RussianBeforeEnglish", "auto", "ru_RU", {"ru", "ru-Cyrl-RU", "ru-RU", "en", "en-US"}, kEnglishOnly,
                   {"ru", true}},
        ChoiceCase{"EnglishBeforeRussian", "auto", "en_US", {"en", "en-US", "ru", "ru-RU"}, kEnglishOnly, {"en", true}},
        ChoiceCase{"UntranslatedSkippedForRussian", "auto", "de_DE", {"de-DE", "de", "ru-RU", "ru"}, kEnglishOnly,
                   {"ru", true}},
        ChoiceCase{"BrazilianKeepsItsTerritory", "auto", "pt_BR", {"pt-BR", "pt-Latn-BR", "pt"}, kPortuguese,
                   {"pt_BR", true}},
        ChoiceCase{"PortugueseOfPortugal", "auto", "pt_PT", {"pt-PT", "pt-Latn-PT", "pt"}, kPortuguese, {"pt", true}},
        ChoiceCase{"BrazilianWithOnlyPortuguese", "auto", "pt_BR", {"pt-BR", "pt-Latn-BR"}, {"en", "pt"},
                   {"pt", true}},
        ChoiceCase{"FirstPreferenceWinsOverAWholeMatchLater", "auto", "de_AT", {"de-AT", "pt-BR"}, {"de", "pt_BR"},
                   {"de", true}},
        ChoiceCase{"CLocale", "auto", "C", {"C"}, kEnglishOnly, {"ru", false}},
        ChoiceCase{"CLocaleIgnoresALanguageList", "auto", "C", {"en", "en-Latn-US", "en-US"}, kEnglishOnly,
                   {"ru", false}},
        ChoiceCase{"Posix", "", "POSIX", {"C"}, kEnglishOnly, {"ru", false}},
        ChoiceCase{"SetToEnglishUnderRussian", "en", "ru_RU", {"ru-RU", "ru"}, kEnglishOnly, {"en", true}},
        ChoiceCase{"SetToEnglishUnderC", "en", "C", {"C"}, kEnglishOnly, {"en", true}},
        ChoiceCase{"SetToRussianUnderEnglish", "ru", "en_US", {"en-US", "en"}, kEnglishOnly, {"ru", true}},
        ChoiceCase{"SetToRussianUnderC", "ru", "C", {"C"}, kEnglishOnly, {"ru", true}},
        ChoiceCase{"SetInCapitals", "EN", "ru_RU", {"ru-RU"}, kEnglishOnly, {"en", true}},
        ChoiceCase{"SetToALanguageWithoutTranslation", "de", "ru_RU", {"ru-RU"}, kEnglishOnly, {"en", true}}),
    [](const ::testing::TestParamInfo<ChoiceCase> &info) { return info.param.name; });

} // namespace
