#include <QApplication>

#include "ui/installsettings.h"
#include "ui/munit.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    TmFormOptions options;
    // The one argument names the file whose version block gives the title; else our own.
    options.versionFile = argc > 1 && argv[1][0] != '\0' ? QString::fromLocal8Bit(argv[1])
                                                         : QCoreApplication::applicationFilePath();
    options.settings = ReadInstallSettings();

    TmForm mForm(options);
    mForm.show();
    return application.exec();
}
