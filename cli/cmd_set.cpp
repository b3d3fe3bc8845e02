// set: parameters by name, each checked before anything is sent and read back after.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli/addressguard.h"
#include "cli/commands.h"
#include "cli/configuration.h"
#include "cli/errors.h"
#include "cli/modemsession.h"
#include "cli/numbertext.h"
#include "cli/writes.h"

namespace {

// Splits at the first '=', so "name=a=b" gives the value "a=b". Unknown parameters and parameters
// that are not configured are refused alike, and the text is encoded into bytes before anything
// else happens.
ConfigValue ParseAssignment(const std::string &assignment)
{
    const size_t equals = assignment.find('=');
    // For a secret parameter, the message names only the parameter and never repeats the rest of
    // the argument.
    if (equals == std::string::npos) {
        // "lorawan.app_key 2B7E..." as one argument: the rest may be the key itself.
        for (const Parameter &parameter : Parameters())
            if (parameter.secret && assignment.starts_with(parameter.name))
                throw UsageError("expected NAME=VALUE, not " + std::string(parameter.name) + " and a value without =");
        throw UsageError("expected NAME=VALUE, not " + assignment);
    }
    const std::string name = assignment.substr(0, equals);
    const std::string text = assignment.substr(equals + 1);
    const Parameter *parameter = FindParameter(name);
    if (!parameter || !parameter->configured) throw UsageError(UnknownParameter(name, true));
    ConfigValue value{parameter, {}};
    if (!EncodeInput(parameter->rule, text, value.data)) throw UsageError(RuleRefusal(*parameter, text));
    return value;
}

struct SetOptions {
    std::vector<std::string> assignments;
    bool force = false;
};

// Everything is parsed, checked for duplicates and guarded before a session opens, so a bad
// argument sends nothing to the modem.
void Set(const CliContext &context, const SetOptions &options)
{
    const std::vector<std::string> &assignments = options.assignments;
    Configuration wanted;
    for (const std::string &assignment : assignments) {
        ConfigValue value = ParseAssignment(assignment);
        // Duplicates are found by parameter pointer, so a name given twice is refused even when
        // both values are the same.
        if (std::ranges::count(wanted.values, value.parameter, &ConfigValue::parameter))
            throw UsageError(std::string(value.parameter->name) + " is given twice");
        wanted.values.push_back(std::move(value));
    }
    // The address guard sees the whole set before any write, and its warnings go through
    // context.Warn.
    GuardModbusAddress(wanted, options.force, [&context](const std::string &line) { context.Warn(line); });
    // Table order: the permanent MODBUS address goes last.
    std::ranges::sort(wanted.values, {}, &ConfigValue::parameter);
    // Each write carries the name, an empty second field, the new value's text, the item, the
    // encoded bytes and the secret flag.
    std::vector<Difference> writes;
    for (const ConfigValue &value : wanted.values)
        writes.push_back({value.parameter->name, "", ValueText(value), value.parameter->item, value.data,
                          value.parameter->secret});

    ModemSession session(context);
    // ReadParameterBlocks is passed in to read the values back; the names returned are the ones
    // written.
    const std::vector<std::string> written = WriteAndCheck(session, context, writes, wanted, ReadParameterBlocks);
    if (context.options.json) context.Json({{"written", written}});
}

} // namespace

void AddWriteCommands(CLI::App &app, CliContext &context)
{
    auto options = std::make_shared<SetOptions>();
    CLI::App *set = app.add_subcommand("set", "Write parameters by name and check each one by reading it back");
    // Takes one or more NAME=VALUE arguments and requires at least one.
    set->add_option("NAME=VALUE", options->assignments, "parameter and its new value")->required();
    set->add_flag("--force", options->force, "write a modbus.address outside 1 to 247 all the same");
    set->footer("Every value is checked before anything is sent. " + std::string(kNumberForms) + "\nHex values take the separators\n"
                "\" !,-.:;?\"; lorawan.dev_addr is the 8-digit number as read. `lora-modem get --help`\n"
                "lists the names. modbus.address takes 1 to 247, the addresses a modem answers and scan\n"
                "tries; 0 (broadcast) and 248 to 255 only with --force.\n\n"
                "Examples:\n  lora-modem set lorawan.class=C\n"
                "  lora-modem set lorawan.dev_eui=70-B3-D5-7E-D0-00-12-34 lorawan.tx_interval_s=300\n"
                "  lora-modem set modbus.address=17   # taken by the modem at its next restart");
    set->callback([&context, options] { Set(context, *options); });
}
