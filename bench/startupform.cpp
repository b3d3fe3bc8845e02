// The configurator's start, as its main() makes it, up to the window's first paint.
#include <QApplication>

#include "bench/startupprobe.h"
#include "ui/installsettings.h"
#include "ui/munit.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    TmFormOptions options;
    options.versionFile = QCoreApplication::applicationFilePath();
    options.settings = ReadInstallSettings();

    TmForm mForm(options);
    return ShowAndReport(mForm);
}
