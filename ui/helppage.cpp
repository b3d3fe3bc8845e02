/*
 * Finds a window's help page across several folders. The page in the language's subfolder wins;
 * otherwise the page in the folders themselves is used.
 */
#include "ui/helppage.h"

#include <QDir>
#include <QFileInfo>

#include "ui/windowlanguage.h"

namespace {

QString FirstPage(const QStringList &folders, const QString &relativePath)
{
    for (const QString &folder : folders) {
        const QFileInfo page(QDir(folder).filePath(relativePath));
        if (page.isFile()) return page.absoluteFilePath();
    }
    return {};
}

} // namespace

QString FindHelpPage(const QStringList &folders, const QString &language, const QString &name)
{
    const QString fileName = name + ".html";
    // The source language has no subfolder, so this step is skipped. For example, "en" tries
    // en/vparams.html in every folder before any folder's vparams.html.
    if (language != QLatin1String(kSourceLanguage))
        if (const QString page = FirstPage(folders, language + '/' + fileName); !page.isEmpty()) return page;
    return FirstPage(folders, fileName);
}
