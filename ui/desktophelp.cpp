#include "ui/desktophelp.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace {

// xdg-open's exit statuses, as its manual gives them.
QString XdgOpenFailure(int status)
{
    switch (status) {
    case 1: return QStringLiteral("xdg-open refused the page's address");
    case 2: return QStringLiteral("xdg-open found no such file");
    case 3: return QStringLiteral("no program to show web pages is installed");
    case 4: return QStringLiteral("the program to show web pages failed");
    default: return QStringLiteral("xdg-open ended with status %1").arg(status);
    }
}

} // namespace

void OpenWithDesktop(const QUrl &url, const HelpRefusal &refused)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        refused(QStringLiteral("xdg-open is not installed (package xdg-utils)"));
        return;
    }
    // Not the window's: closing the window must not take down a browser that xdg-open started
    // and still waits for. The application's, so that one still running at exit goes with it.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(xdgOpen);
    process->setArguments({url.toString()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, refused](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        refused(QStringLiteral("xdg-open did not start: ") + process->errorString());
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, refused](int status, QProcess::ExitStatus exit) {
                         if (exit == QProcess::CrashExit) refused(QStringLiteral("xdg-open crashed"));
                         else if (status != 0) refused(XdgOpenFailure(status));
                         process->deleteLater();
                     });
    process->start();
}
