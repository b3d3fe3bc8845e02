/*
 * Finds the translations compiled into resources and installs the chosen language's window and Qt
 * translators; DesktopWindowLanguage feeds the system locale into ChooseWindowLanguage.
 */
#include "ui/windowtranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>

namespace {

// Where the build puts the compiled translations: configurator_<language>.qm.
const QString kTranslationFolder = QStringLiteral(":/i18n");
const QString kTranslationPrefix = QStringLiteral("configurator_");

QStringList BuiltInTranslations()
{
    QStringList names;
    for (const QString &file : QDir(kTranslationFolder).entryList({kTranslationPrefix + "*.qm"}, QDir::Files))
        names << file.mid(kTranslationPrefix.size()).chopped(3);
    return names;
}

void Install(QTranslator &translator, const QString &file, const QString &folder)
{
    // A translation that fails to load is not installed, and that part keeps its source texts.
    if (translator.load(file, folder)) QCoreApplication::installTranslator(&translator);
}

} // namespace

WindowLanguage DesktopWindowLanguage(const QString &setting)
{
    const QLocale locale;
    return ChooseWindowLanguage(setting, locale.name(), locale.uiLanguages(), BuiltInTranslations());
}

WindowTranslation::WindowTranslation(const WindowLanguage &language)
{
    if (language.name != QLatin1String(kSourceLanguage))
        Install(window, kTranslationPrefix + language.name, kTranslationFolder);
    // Qt's dialogs can still be translated for Russian, even though the window itself needs no
    // translation then.
    if (language.translateQtDialogs)
        Install(qt, "qtbase_" + language.name, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
