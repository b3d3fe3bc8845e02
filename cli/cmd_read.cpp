// read and get: what the modem holds, without changing anything.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/configfile.h"
#include "cli/configuration.h"
#include "cli/errors.h"
#include "cli/modemsession.h"
#include "cli/printable.h"

namespace {

// The values a read shows beside the configuration: they are no part of a file.
std::vector<ConfigValue> ReadOnlyValues(const tp_LORAMODEM &image)
{
    // Only parameters that are not configured are kept, each with its value taken from the image;
    // configured ones belong to the file itself.
    std::vector<ConfigValue> values;
    for (const Parameter &parameter : Parameters())
        if (!parameter.configured) values.push_back({&parameter, StoredValue(parameter, image)});
    return values;
}

// `read > backup.toml` puts the keys where the file's mode says; say so when others may read it.
void WarnIfKeysReachOthers(const CliContext &context)
{
    // Only a regular file on stdout with a group or other read bit causes the warning. A terminal
    // or a pipe never does. Mode 0644 warns, and mode 0600 does not.
    struct stat status{};
    if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & (S_IRGRP | S_IROTH)))
        context.Warn("warning: the keys go to a file that others may read; chmod 600 it, or read --no-keys");
}

// A single session reads the whole modem. Its image then supplies both the configuration and the
// read-only values, so nothing is read twice.
void Read(const CliContext &context, bool withKeys)
{
    ModemSession session(context);
    const std::string about = session.Run(ReadWholeModem);
    const Configuration configuration = ConfigurationOf(session.image, withKeys);
    // The warning is written only after the modem has been read, so a failed read never produces
    // it.
    if (withKeys) WarnIfKeysReachOthers(context);
    if (context.options.json) {
        nlohmann::json json = ConfigurationJson(configuration);
        json["about"] = about;
        // In JSON mode, the configuration, the about text and the read-only values all go into one
        // object.
        for (const ConfigValue &value : ReadOnlyValues(session.image)) PutJson(json, value);
        context.Json(json);
        return;
    }
    // In text form, the about text and the read-only values are written as "#" lines, so the
    // output stays a configuration file.
    context.Data("# about: " + Printable(about));
    for (const ConfigValue &value : ReadOnlyValues(session.image))
        context.Data("# " + std::string(value.parameter->name) + " = " + ValueText(value));
    std::string toml = ConfigurationToml(configuration);
    toml.pop_back(); // Data ends the line
    context.Data(toml);
}

// Every name is resolved before the session opens, so a typo fails without any contact with the
// modem.
void Get(const CliContext &context, const std::vector<std::string> &names)
{
    std::vector<const Parameter *> wanted;
    for (const std::string &name : names) {
        const Parameter *parameter = FindParameter(name);
        if (!parameter) throw UsageError(UnknownParameter(name, false));
        wanted.push_back(parameter);
    }
    // The &Parameter::secret projection means one secret name among those asked for is enough to
    // check where stdout goes.
    if (std::ranges::any_of(wanted, &Parameter::secret)) WarnIfKeysReachOthers(context);
    ModemSession session(context);
    session.Run([&](const ModemContext &modem) {
        ReadParameterBlocks(modem);
        // The extra read-back of the test item happens only when one of the names resolves to it;
        // `get lorawan.class`, for example, skips it.
        if (std::ranges::count(wanted, ParameterOfItem(kItemTestValue))) ReadBack(modem, kItemTestValue);
    });
    nlohmann::json json = nlohmann::json::object();
    for (const Parameter *parameter : wanted) {
        const ConfigValue value{parameter, StoredValue(*parameter, session.image)};
        if (context.options.json) PutJson(json, value);
        else context.Data(std::string(parameter->name) + "=" + ValueText(value));
    }
    if (context.options.json) context.Json(json);
}

// Builds the help footer's list: each parameter on its own line, indented two spaces, as "name:
// about".
std::string ParameterList()
{
    std::string list;
    for (const Parameter &parameter : Parameters())
        list += "\n  " + std::string(parameter.name) + ": " + parameter.about;
    return list;
}

} // namespace

void AddReadCommands(CLI::App &app, CliContext &context)
{
    CLI::App *read = app.add_subcommand("read", "Print the whole configuration: identity, addresses, parameters, "
                                                "script switches and the script table");
    auto noKeys = std::make_shared<bool>(false);
    read->add_flag("--no-keys", *noKeys, "leave the application and network keys out");
    read->footer("The output is a configuration file (TOML), with the about text, the current address\n"
                 "and the test value as comments. It holds the keys unless --no-keys is given; written\n"
                 "into a file that others may read, a warning says so (save writes a private file).\n\n"
                 "Examples:\n  lora-modem read\n  lora-modem read --no-keys > shared.toml\n"
                 "  lora-modem --json read | jq .lorawan");
    // The flag is inverted here: keys are included unless --no-keys was given.
    read->callback([&context, noKeys] { Read(context, !*noKeys); });

    auto names = std::make_shared<std::vector<std::string>>();
    CLI::App *get = app.add_subcommand("get", "Print parameters by name, one NAME=VALUE line each");
    // Required, so `get` with no name is refused by the parser.
    get->add_option("NAME", *names, "parameter name")->required();
    get->footer("Parameters:" + ParameterList() +
                "\n\nExamples:\n  lora-modem get lorawan.dev_eui\n  lora-modem --json get lorawan.class modbus.address");
    get->callback([&context, names] { Get(context, *names); });
}
