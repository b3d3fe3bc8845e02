#pragma once

#include <QTranslator>

#include "ui/windowlanguage.h"

// The language the window takes under this desktop's locale (QLocale's system locale) and the
// setting ([window] language), among the translations built into the program.
WindowLanguage DesktopWindowLanguage(const QString &setting);

// The window's and Qt's own translations of one language, installed into the application for as
// long as this object lives (a translator leaves the application with its end). The source
// language installs none of the window's.
class WindowTranslation {
public:
    explicit WindowTranslation(const WindowLanguage &language);

private:
    QTranslator window;
    QTranslator qt;
};
