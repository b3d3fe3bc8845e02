// lora-modem: the network server's commands by name only, each handed over to lora-modem-server
// with the arguments exactly as given.
#include "cli/servercommands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/printable.h"

namespace {

// Beside this program in the build tree as once installed: <prefix>/bin and <prefix>/libexec.
std::string ServerProgram()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw CommandFailed("cannot find the program lora-modem-server: " + error.message());
    return (self.parent_path().parent_path() / "libexec/lora-modem/lora-modem-server").string();
}

// This run's arguments, as the system keeps them.
std::vector<std::string> OwnArguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return args;
}

[[noreturn]] void HandOver()
{
    const std::string program = ServerProgram();
    std::vector<std::string> args = OwnArguments();
    if (args.empty()) throw CommandFailed("cannot read this program's arguments");
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(program.c_str(), argv.data());
    throw CommandFailed("cannot start " + Printable(program) + ": " + std::strerror(errno));
}

// A command whose options and help are the other program's: everything after its name goes there.
void AddHandedOver(CLI::App &app, const char *name, const char *summary)
{
    CLI::App *command = app.add_subcommand(name, summary);
    command->set_help_flag(); // its --help is the other program's
    command->fallthrough(false);
    command->allow_extras();
    command->prefix_command();
    command->callback(HandOver);
}

} // namespace

void AddServerCommands(CLI::App &app, CliContext &)
{
    AddHandedOver(app, "ns", kNsSummary);
    AddHandedOver(app, "provision", kProvisionSummary);
    app.add_option_function<std::string>("--completion", [](const std::string &) { HandOver(); })->group("");
}
