/*
 * Starts the program. An information option is answered before any window exists. Otherwise the
 * installation settings are read and the window's language and translation are set up. Then either
 * the help check runs or the main window is shown.
 */
#include <QApplication>

#include <cstring>

#include "ui/applicationname.h"
#include "ui/commandline.h"
#include "ui/helpcheck.h"
#include "ui/installsettings.h"
#include "ui/munit.h"
#include "ui/windowtranslation.h"

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = AnswerInfoOption(argc, argv)) return *status;
    QApplication application(argc, argv);
    NameApplication();

    TmFormOptions options;
    // The help check counts only when it is the sole argument. In that case the title's version
    // comes from the program itself.
    const bool checkHelp = argc == 2 && std::strcmp(argv[1], kCheckHelpOption) == 0;
    // The one argument names the file whose version block gives the title; else our own.
    options.versionFile = argc > 1 && argv[1][0] != '\0' && !checkHelp ? QString::fromLocal8Bit(argv[1])
                                                                       : QCoreApplication::applicationFilePath();
    options.settings = ReadInstallSettings();
    const WindowLanguage language = DesktopWindowLanguage(options.settings.language);
    const WindowTranslation translation(language);
    options.language = language.name;
    // Returns before any TmForm is made, handing RunHelpCheck the same options the window would
    // get.
    if (checkHelp) return RunHelpCheck(std::move(options));

    TmForm mForm(options);
    mForm.show();
    return application.exec();
}
