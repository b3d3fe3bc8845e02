#include "ui/applicationname.h"

#include <QGuiApplication>

void NameApplication()
{
    // The class stays the program's name even when the executable is started under another.
    QCoreApplication::setApplicationName(QStringLiteral(WINDOW_CLASS));
    QGuiApplication::setDesktopFileName(QStringLiteral(APP_ID));
}
