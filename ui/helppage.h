#pragma once

#include <QString>
#include <QStringList>

// The help page <name>.html for a window in the given language: <folder>/<language>/<name>.html
// in the first folder that has it, else the Russian <folder>/<name>.html of the first folder
// that has that (the source language's pages sit in the folders themselves). Empty when no
// folder has either.
QString FindHelpPage(const QStringList &folders, const QString &language, const QString &name);
