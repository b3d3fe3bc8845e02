// save, diff and apply: a modem's configuration kept in a TOML file.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/addressguard.h"
#include "cli/commands.h"
#include "cli/configfile.h"
#include "cli/configuration.h"
#include "cli/errors.h"
#include "cli/modemsession.h"
#include "cli/writes.h"

namespace {

// Each command gets its own instance, so one command's flags never leave values in another's.
struct FileOptions {
    std::string file;
    bool noKeys = false;
    bool dryRun = false;
    bool force = false;
};

// Reads the whole modem into the session's image, which every command compares or saves; it is
// passed to session.Run and to WriteAndCheck for the read-back.
void ReadEverything(const ModemContext &modem)
{
    ReadWholeModem(modem);
}

// The differences as lines, or with --json {"differences": [...]} and for apply the keys written.
void PrintDifferences(const CliContext &context, const std::vector<Difference> &differences,
                      const std::optional<std::vector<std::string>> &written = std::nullopt)
{
    // Without --json each line is printed as it comes; with it, all go into one list printed at
    // the end.
    nlohmann::json list = nlohmann::json::array();
    for (const Difference &difference : differences) {
        if (context.options.json) list.push_back(DifferenceJson(difference));
        else context.Data(DifferenceLine(difference));
    }
    if (!context.options.json) return;
    nlohmann::json document = {{"differences", list}};
    // Only apply passes written: an empty list for a dry run or when there is nothing to do,
    // otherwise what WriteAndCheck returns.
    if (written) document["written"] = *written;
    context.Json(document);
}

void Save(const CliContext &context, const FileOptions &options)
{
    ModemSession session(context);
    session.Run(ReadEverything);
    // With --no-keys, ConfigurationOf is told to leave the keys out, so the file never holds them.
    WritePrivateFile(options.file, ConfigurationToml(ConfigurationOf(session.image, !options.noKeys)));
    context.Info("saved " + options.file + (options.noKeys ? " without the keys" : ""));
    // The JSON summary follows the info line and repeats whether the keys were kept.
    if (context.options.json) context.Json({{"file", options.file}, {"keys", !options.noKeys}});
}

// A file that sets nothing would match every modem; it is most likely the wrong file.
Configuration LoadSettings(const std::string &path)
{
    Configuration file = LoadConfiguration(path);
    // A file needs at least one setting or one script row to count.
    if (file.values.empty() && file.rows.empty()) throw UsageError(path + ": holds no setting of the modem");
    return file;
}

void Diff(const CliContext &context, const FileOptions &options)
{
    // The file is loaded before the session opens, so a bad file stops the command without
    // touching the modem.
    const Configuration file = LoadSettings(options.file);
    ModemSession session(context);
    session.Run(ReadEverything);
    const std::vector<Difference> differences = Differences(file, session.image);
    PrintDifferences(context, differences);
    // Any difference ends in CommandFailed with an empty message, the lines above being the
    // report: exit status 1.
    if (!differences.empty()) throw CommandFailed("");
}

void Apply(const CliContext &context, const FileOptions &options)
{
    const Configuration file = LoadSettings(options.file);
    // The address guard also runs before the session, so a refused address sends nothing.
    GuardModbusAddress(file, options.force, [&context](const std::string &line) { context.Warn(line); });
    ModemSession session(context);
    session.Run(ReadEverything);
    const std::vector<Difference> differences = Differences(file, session.image);
    if (differences.empty()) context.Info("the modem already holds " + options.file);
    // A dry run lists what differs and reports an empty written list, since nothing was sent.
    if (options.dryRun || differences.empty()) {
        PrintDifferences(context, differences, std::vector<std::string>{});
        return;
    }
    // WriteAndCheck gets the differences, the file and the same reader, which serves to read
    // everything back after writing.
    PrintDifferences(context, differences, WriteAndCheck(session, context, differences, file, ReadEverything));
}

} // namespace

void AddFileCommands(CLI::App &app, CliContext &context)
{
    auto save = std::make_shared<FileOptions>();
    CLI::App *saveCommand = app.add_subcommand("save", "Save the modem's configuration as a TOML file");
    // There is no ExistingFile check here, since save creates the file.
    saveCommand->add_option("FILE", save->file, "file to write (replaced in one step, readable by you only)")
        ->required();
    saveCommand->add_flag("--no-keys", save->noKeys, "leave the application and network keys out");
    saveCommand->footer("Examples:\n  lora-modem save site.toml\n  lora-modem save --no-keys shared.toml");
    saveCommand->callback([&context, save] { Save(context, *save); });

    auto diff = std::make_shared<FileOptions>();
    CLI::App *diffCommand = app.add_subcommand("diff", "List the keys whose value differs between FILE and the modem");
    // CLI::ExistingFile refuses a missing path while parsing, before any session is opened.
    diffCommand->add_option("FILE", diff->file, "configuration file")->required()->check(CLI::ExistingFile);
    diffCommand->footer("One line per key, \"KEY: MODEM -> FILE\" (the values of keys are not shown).\n"
                        "Exit status 1 when anything differs.\n\nExamples:\n  lora-modem diff site.toml\n"
                        "  lora-modem --json diff site.toml");
    diffCommand->callback([&context, diff] { Diff(context, *diff); });

    auto apply = std::make_shared<FileOptions>();
    CLI::App *applyCommand = app.add_subcommand("apply", "Write what differs from FILE to the modem and check it");
    applyCommand->add_option("FILE", apply->file, "configuration file")->required()->check(CLI::ExistingFile);
    applyCommand->add_flag("--dry-run", apply->dryRun, "only list what would be written");
    // Only the address guard reads force.
    applyCommand->add_flag("--force", apply->force, "write a modbus.address outside 1 to 247 all the same");
    applyCommand->footer("Writes only the keys that differ: the settings, the script rows, the script switches,\n"
                         "and the permanent MODBUS address last. Then reads everything back; exit status 1\n"
                         "names each key that did not take. Keys and rows the file leaves out stay as they are.\n"
                         "Ctrl-C stops between two writes. A file with an unknown key, a wrong type or a value\n"
                         "out of range is refused whole (exit status 2, nothing sent), and so is a\n"
                         "modbus.address outside 1 to 247 unless --force.\n\n"
                         "Examples:\n  lora-modem apply --dry-run site.toml\n  lora-modem apply site.toml");
    // Each callback captures context by reference and its options by shared pointer, like the
    // doctor command.
    applyCommand->callback([&context, apply] { Apply(context, *apply); });
}
