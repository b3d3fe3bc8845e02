#include "ui/helpcheck.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>

int RunHelpCheck(TmFormOptions options)
{
    int status = 1;
    options.hooks.openHelp = [&status](const QUrl &url, const HelpRefusal &) {
        std::printf("%s\n", qPrintable(url.toLocalFile()));
        status = 0;
    };
    options.hooks.showMessage = [](const QString &, const QString &text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    };
    TmForm mForm(std::move(options));
    mForm.show();
    QTimer::singleShot(0, &mForm, [&mForm] {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(&mForm, &release);
        mForm.close();
    });
    QCoreApplication::exec();
    std::fflush(stdout);
    return status;
}
