#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Why the desktop could not show a page, for the status line.
using HelpRefusal = std::function<void(const QString &why)>;

// Asks the desktop to show url through xdg-open, which says whether a program took the page;
// refused is called (later, from the event loop) when none did: xdg-open missing from PATH, not
// starting, or ending with a failure. A browser that keeps xdg-open running counts as shown.
void OpenWithDesktop(const QUrl &url, const HelpRefusal &refused);
