// lora-modem-server: the network server's commands themselves.
#include "cli/servercommands.h"

#include "cli/commands.h"
#include "cli/completion.h"

void AddServerCommands(CLI::App &app, CliContext &context)
{
    AddNetServerCommands(app, context);
    AddProvisionCommands(app, context);
    // Hidden: the build writes the shell completion the package installs.
    app.add_option_function<std::string>(
           "--completion",
           [&app, &context](const std::string &shell) {
               const std::string script = CompletionScript(app, shell);
               if (script.empty()) throw CLI::ValidationError("--completion", "bash or zsh, not " + shell);
               context.Data(script.substr(0, script.size() - 1));
               throw CLI::Success();
           })
        ->group("");
}
