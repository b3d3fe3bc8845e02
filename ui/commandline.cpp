#include "ui/commandline.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ui/fileversion.h"

namespace {

constexpr const char *kProgram = "lora-modem-configurator";

void PrintHelp()
{
    // The window also takes a file whose version its title shows instead of its own: a tool for
    // telling builds apart, left out here since it means nothing to a user.
    std::printf("Usage: %s [--version | --help | %s]\n"
                "\n"
                "Configures a LoRaWAN modem on an RS-485 line through a USB-serial adapter: its\n"
                "parameters and scripts, the link test, the port listener, firmware download,\n"
                "and the network server's device list, downlink queue and events.\n"
                "\n"
                "  --version     print the version and end\n"
                "  --help, -h    print this help and end\n"
                "  %s  start the window, press F1, print the help page found and its\n"
                "                language, end\n"
                "\n"
                "The window speaks the desktop's language where it has a translation (Russian,\n"
                "English), else English; [window] language = ru | en | auto in the settings\n"
                "overrides it.\n"
                "\n"
                "Settings: /etc/xdg/lora-modem-configurator/configurator.ini, then\n"
                "~/.config/lora-modem-configurator/configurator.ini\n"
                "Help pages: %s (English ones in en/)\n",
                kProgram, kCheckHelpOption, kCheckHelpOption, HELP_INSTALL_DIR);
}

} // namespace

std::optional<int> AnswerInfoOption(int argc, char **argv)
{
    if (argc != 2) return std::nullopt;
    const std::string option = argv[1];
    if (option == "--version") {
        // The same version block that gives the window its title.
        const std::string version = ReadVersionEntry("/proc/self/exe", "FileVersion");
        std::printf("%s %s\n", kProgram, version.empty() ? "(unknown version)" : version.c_str());
        return 0;
    }
    if (option == "--help" || option == "-h") {
        PrintHelp();
        return 0;
    }
    return std::nullopt;
}
