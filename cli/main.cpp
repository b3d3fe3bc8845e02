// lora-modem: the modem's configuration from the command line, on the same layers as the window.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/commandwords.h"
#include "cli/context.h"
#include "cli/errors.h"
#include "cli/numbertext.h"
#include "cli/portchoice.h"
#include "cli/servercommands.h"
#include "cli/interrupt.h"

namespace {

// The help footer. Its exit statuses match kExitOk, kExitFailed, kExitUsage and StopStatus.
constexpr const char *kExamples = R"(Examples:
  lora-modem --port /dev/ttyUSB0 read
  lora-modem get lorawan.dev_eui lorawan.class
  lora-modem set lorawan.class=C lorawan.tx_interval_s=300
  lora-modem save site.toml && lora-modem apply --dry-run site.toml
  lora-modem ports
  lora-modem flash --boot modem-2.4.hex
  lora-modem scan --all
  lora-modem doctor
  lora-modem listen --frames --for 60
  lora-modem ns events --dev-eui 70b3d57ed0001234

lora-modem help COMMAND, or lora-modem COMMAND --help, shows a command's options and examples.
The port is --port, else $LORA_MODEM_PORT, else the only USB serial port present.
Exit status: 0 success, 1 the device failed or a check did not hold, 2 bad usage or input
(nothing was sent), 130 (143) stopped by Ctrl-C (SIGTERM) at a safe point. Data goes to
stdout, messages to stderr; a failed write to stdout is exit status 1.)";

// Option types in plain words ("--retries N"), not followed by CLI11's account of the checks
// ("N:INT in [0 - 10]"): each description says its bounds in words.
class PlainTypes : public CLI::Formatter {
public:
    // CLI11's type text can read like "N:INT in [0 - 10]". Everything from the colon on is cut
    // from the option column, so "--retries N:INT in [0 - 10]" shows as "--retries N". A type
    // without a colon comes back as the base formatter made it.
    std::string make_option_opts(const CLI::Option *option) const override
    {
        std::string text = CLI::Formatter::make_option_opts(option);
        const std::string checked = option->get_type_name();
        const size_t colon = checked.find(':');
        if (colon == std::string::npos) return text;
        if (const size_t at = text.find(checked); at != std::string::npos) text.replace(at, checked.size(), checked.substr(0, colon));
        return text;
    }
};

// The one JSON schema of every command, as the man page and the README give it too.
constexpr const char *kJsonSchema = R"(With --json, stdout holds one JSON object per run: keys named as in a configuration file
and nested the same way ({"lorawan": {"class": "A"}}), numbers as numbers, bytes as hex
strings without separators, and every name meaning the same in every command: "written" the
keys written, "differences" the keys whose value differs ({"key", "modem", "file"}), "data"
bytes as hex, "fcnt" a frame counter. A failure, bad usage included, is the object
{"error": {"message": TEXT, "exit": STATUS}}. listen and ns events --follow stream JSON
Lines instead: one object a line, flushed as it comes, and a failure as one more line.
Bytes that are no UTF-8 (in file or device names) are given as U+FFFD.)";

// --json anywhere before "--": an option error found before the flag is read is still said in JSON.
bool JsonAsked(int argc, char **argv)
{
    // The search stops at "--", since words after it are positional values; a file named --json is
    // then not taken for the flag.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i)
        if (std::string_view(argv[i]) == "--json") return true;
    return false;
}

int Run(CLI::App &app, const CliContext &context, int argc, char **argv)
{
    try {
        // CheckedCommandWords sees the words in command-line order. Its result is reversed because
        // CLI11's parse of a vector takes the arguments from the back.
        std::vector<std::string> args = CheckedCommandWords(app, std::vector<std::string>(argv + 1, argv + argc));
        std::reverse(args.begin(), args.end()); // the order the parser takes
        app.parse(args);
        return kExitOk;
    } catch (const CLI::ParseError &error) {
        // Help and messages through the output layer, so that a failed write of them counts.
        std::ostringstream out, err;
        // app.exit writes help or the error into the two streams and returns 0 for help and
        // version, which count as success here. Every other parse error becomes status 2.
        const int status = app.exit(error, out, err) == 0 ? kExitOk : kExitUsage;
        // One trailing newline is dropped: ends_with gives 1 or 0, which is subtracted from the
        // length.
        if (!out.str().empty()) context.Data(out.str().substr(0, out.str().size() - out.str().ends_with('\n')));
        std::fputs(err.str().c_str(), stderr);
        if (status != kExitOk && context.options.json) context.Json(ErrorJson(error.what(), status));
        return status;
    } catch (const UsageError &error) {
        // The order of the handlers matters. Stopped derives from CommandFailed, so it must be
        // caught first, or it would exit with 1 instead of 128 plus the signal.
        return context.Fail(kExitUsage, error.what());
    } catch (const Stopped &error) {
        if (*error.what() == '\0') return StopStatus();
        return context.Fail(StopStatus(), error.what());
    } catch (const CommandFailed &error) {
        return context.Fail(kExitFailed, error.what());
    } catch (const std::exception &error) {
        // Any other standard exception also ends with status 1 and its own text.
        return context.Fail(kExitFailed, error.what());
    }
}

} // namespace

int main(int argc, char **argv)
{
    CliContext context;
    // Set before parsing; the --json flag later sets the same field.
    context.options.json = JsonAsked(argc, argv);
    CLI::App app{"Reads, writes and keeps the configuration of a LoRaWAN RS-485 modem.", "lora-modem"};
    app.formatter(std::make_shared<PlainTypes>()); // before the commands, which take it over
    app.set_version_flag("--version", "lora-modem " LORA_MODEM_VERSION);
    app.add_option("--port", context.options.port, "serial port of the modem's adapter")
        ->check(NamesAPort)
        ->type_name("PATH");
    // NumberOption converts the text before the range check, so the check sees the converted
    // number.
    app.add_option("--address", context.options.address, "MODBUS address the modem answers now, 0 to 255 (default 85)")
        ->transform(NumberOption())
        ->check(CLI::Range(0, 255))
        ->type_name("N");
    app.add_option("--answer-wait", context.options.answerWaitMs,
                   "ms until the first look for an answer, and the silence that ends it, 30 to 2000 (default "
                   "30; more for slow adapters, radio bridges, serial servers)")
        ->transform(NumberOption())
        ->check(CLI::Range(30, 2000))
        ->type_name("MS");
    app.add_option("--rs485", context.options.rs485.mode,
                   "the port's RS-485 mode: keep (as the system set it), on or off (default [line] rs485 of "
                   "the settings, else keep); given back on exit")
        ->check(Rs485ModeFault)
        ->type_name("MODE");
    app.add_option("--rts-on-send", context.options.rs485.rtsOnSend, "RTS level while sending with --rs485 on: high or low")
        ->check(RtsOnSendFault)
        ->type_name("LEVEL");
    app.add_option("--delay-before-send", context.options.rs485.delayBeforeSendMs,
                   "ms between RTS and the first byte with --rs485 on, 0 to 1000")
        ->check(SendDelayFault)
        ->type_name("MS");
    app.add_option("--delay-after-send", context.options.rs485.delayAfterSendMs,
                   "ms between the last byte and RTS back with --rs485 on, 0 to 1000")
        ->check(SendDelayFault)
        ->type_name("MS");
    app.add_option("--retries", context.options.retries,
                   "ask again this often when a read's answer is missing or damaged, 0 to 10 (default 2; a "
                   "write is never repeated)")
        ->transform(NumberOption())
        ->check(CLI::Range(0, 10))
        ->type_name("N");
    // The word is stored through a callback that converts it with EchoModeNamed. The IsMember
    // check runs before the callback, so only auto, on or off reach it.
    app.add_option_function<std::string>(
           "--echo", [&context](const std::string &name) { context.options.echo = EchoModeNamed(name); },
           "whether the line hands back each request before its answer, as many two-wire adapters do: "
           "auto (learnt from the first exchange), on or off (default auto)")
        ->check(CLI::IsMember({"auto", "on", "off"}))
        ->type_name("MODE");
    app.add_flag("--json", context.options.json, "JSON on stdout (the schema is below)");
    app.add_flag("-q,--quiet", context.options.quiet, "no progress or information on stderr");
    // Exactly one command is required, so a run with no command is a parse error and exits with
    // status 2.
    app.require_subcommand(1, 1);
    // fallthrough lets the main options, such as --port, also be given after the command word.
    app.fallthrough();
    app.footer(std::string(kExamples) + "\n" + kNumberForms + "\n\n" + kJsonSchema);

    // Each group adds its commands with a reference to context, whose options the parse fills in
    // before a command runs.
    AddReadCommands(app, context);
    AddWriteCommands(app, context);
    AddFileCommands(app, context);
    AddPortCommands(app, context);
    AddFirmwareCommands(app, context);
    AddServiceCommands(app, context);
    AddScanCommands(app, context);
    AddListenCommands(app, context);
    AddDoctorCommands(app, context);
    AddServerCommands(app, context);

    // Run's status passes through context.Finish before it becomes the process's exit status.
    return context.Finish(Run(app, context, argc, argv));
}
