#pragma once

#include <QString>
#include <QStringList>

// The window's texts are written in Russian; other languages come from translations.
inline constexpr const char *kSourceLanguage = "ru";
// What a reader gets whose languages have no translation: more of them read English than Russian.
inline constexpr const char *kFallbackLanguage = "en";

struct WindowLanguage {
    QString name;             // kSourceLanguage or the name of a translation ("en", "pt_BR")
    bool translateQtDialogs;  // Qt's own dialogs in that language too; not under the C locale
};

// The language for the setting ([window] language: auto, or a language's name) and the
// desktop's preferred languages in order (QLocale::uiLanguages(): "pt-BR", "pt", ...), given
// the names of the translations there are. The first preferred language with a translation
// wins, Russian counting as one; each is matched whole before its language part alone, so
// "pt-BR" never takes "pt" while "pt_BR" exists. The C or POSIX locale keeps the source texts
// and Qt's untranslated dialogs, as on a test machine or in a service.
WindowLanguage ChooseWindowLanguage(const QString &setting, const QString &localeName,
                                    const QStringList &uiLanguages, const QStringList &translations);
