/*
 * Runs the window once for an installation check. It replaces the help and message hooks so that
 * F1's result goes to stdout and any message text to stderr. Once the event loop runs, it sends
 * one F1 release, then closes the window. The exit status is 0 only when the form offered a page
 * to open.
 */
#include "ui/helpcheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

namespace {

// The language a page says it is written in: the lang attribute of its <html> element.
QString PageLanguage(const QString &path)
{
    QFile page(path);
    if (!page.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    static const QRegularExpression html(QStringLiteral("<html[^>]*\\slang=\"([^\"]+)\""),
                                         QRegularExpression::CaseInsensitiveOption);
    // Only the first 4096 bytes are searched, so the lang attribute must appear within them.
    const QRegularExpressionMatch match = html.match(QString::fromUtf8(page.read(4096)));
    return match.hasMatch() ? match.captured(1) : QStringLiteral("unknown");
}

} // namespace

int RunHelpCheck(TmFormOptions options)
{
    int status = 1;
    // The refusal callback goes unused because nothing is opened. status is captured by reference
    // and outlives mForm, which holds the hook.
    options.hooks.openHelp = [&status](const QUrl &url, const HelpRefusal &) {
        std::printf("%s\nlanguage: %s\n", qPrintable(url.toLocalFile()), qPrintable(PageLanguage(url.toLocalFile())));
        status = 0;
    };
    options.hooks.showMessage = [](const QString &, const QString &text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    };
    TmForm mForm(std::move(options));
    mForm.show();
    // The zero-delay timer fires after exec() has started, with the window shown. Closing the only
    // window lets exec() return, by Qt's default of quitting when the last window closes.
    QTimer::singleShot(0, &mForm, [&mForm] {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(&mForm, &release);
        mForm.close();
    });
    QCoreApplication::exec();
    std::fflush(stdout);
    return status;
}
