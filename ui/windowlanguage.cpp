/*
 * Picks the window language by matching preferred names against the available translations without
 * regard to case, first the whole name and then its language part.
 */
#include "ui/windowlanguage.h"

namespace {

bool IsCLocale(const QString &name)
{
    return name == QLatin1String("C") || name == QLatin1String("POSIX");
}

// The name as the translations spell it, empty when there is none.
QString Available(const QString &name, const QStringList &available)
{
    for (const QString &translation : available)
        if (translation.compare(name, Qt::CaseInsensitive) == 0) return translation;
    return {};
}

QString TranslationFor(const QString &preferred, const QStringList &available)
{
    // For example, " pt-BR" becomes "pt_BR"; without that translation, section gives "pt".
    QString whole = preferred.trimmed();
    whole.replace('-', '_');
    if (const QString found = Available(whole, available); !found.isEmpty()) return found;
    return Available(whole.section('_', 0, 0), available);
}

} // namespace

WindowLanguage ChooseWindowLanguage(const QString &setting, const QString &localeName,
                                    const QStringList &uiLanguages, const QStringList &translations)
{
    const bool automatic = setting.isEmpty() || setting.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0;
    if (automatic && IsCLocale(localeName)) return {kSourceLanguage, false};
    // The source language joins the list, so a preference for Russian ends the search with no
    // translation to load.
    const QStringList available = translations + QStringList{kSourceLanguage};
    // An explicit setting is tried alone; if it has no match, the fallback wins rather than the
    // desktop's languages.
    for (const QString &preferred : automatic ? uiLanguages : QStringList{setting})
        if (const QString found = TranslationFor(preferred, available); !found.isEmpty()) return {found, true};
    return {kFallbackLanguage, true};
}
