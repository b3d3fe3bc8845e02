// lora-modem: the modem's configuration from the command line, on the same layers as the window.
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/context.h"
#include "cli/errors.h"

namespace {

constexpr const char *kExamples = R"(Examples:
  lora-modem --port /dev/ttyUSB0 read
  lora-modem get lorawan.dev_eui lorawan.class
  lora-modem set lorawan.class=C lorawan.tx_interval_s=300
  lora-modem save site.toml && lora-modem apply --dry-run site.toml
  lora-modem ports
  lora-modem flash --boot modem-2.4.hex
  lora-modem scan --all
  lora-modem listen --frames --for 60
  lora-modem ns events --dev-eui 70b3d57ed0001234

The port is --port, else $LORA_MODEM_PORT, else the only USB serial port present.
Exit status: 0 success, 1 the device failed or a check did not hold, 2 bad usage or input
(nothing was sent). Data goes to stdout, messages to stderr.)";

int Report(const CliContext &context, int status, const std::string &message)
{
    if (!message.empty()) context.Warn(message);
    if (context.options.json && !context.printedJson)
        context.Json({{"error", message.empty() ? "failed" : message}, {"exit_status", status}});
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    CliContext context;
    CLI::App app{"Reads, writes and keeps the configuration of a LoRaWAN RS-485 modem.", "lora-modem"};
    app.set_version_flag("--version", "lora-modem " LORA_MODEM_VERSION);
    app.add_option("--port", context.options.port, "serial port of the modem's adapter")->type_name("PATH");
    app.add_option("--address", context.options.address, "MODBUS address the modem answers now (default 85)")
        ->check(CLI::Range(0, 255))
        ->type_name("N");
    app.add_option("--answer-wait", context.options.answerWaitMs,
                   "ms until the first look for an answer, and the silence that ends it (default 30; up to "
                   "2000 for slow adapters, radio bridges, serial servers)")
        ->check(CLI::Range(30, 2000))
        ->type_name("MS");
    app.add_option("--retries", context.options.retries,
                   "ask again this often when a read's answer is missing or damaged (default 2; a write is "
                   "never repeated)")
        ->check(CLI::Range(0, 10))
        ->type_name("N");
    app.add_flag("--json", context.options.json, "one JSON document on stdout");
    app.add_flag("-q,--quiet", context.options.quiet, "no progress or information on stderr");
    app.require_subcommand(1, 1);
    app.fallthrough();
    app.footer(kExamples);

    AddReadCommands(app, context);
    AddWriteCommands(app, context);
    AddFileCommands(app, context);
    AddPortCommands(app, context);
    AddFirmwareCommands(app, context);
    AddServiceCommands(app, context);
    AddScanCommands(app, context);
    AddListenCommands(app, context);
    AddNetServerCommands(app, context);
    AddProvisionCommands(app, context);

    try {
        app.parse(argc, argv);
        return kExitOk;
    } catch (const CLI::ParseError &error) {
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    } catch (const UsageError &error) {
        return Report(context, kExitUsage, error.what());
    } catch (const CommandFailed &error) {
        return Report(context, kExitFailed, error.what());
    } catch (const std::exception &error) {
        return Report(context, kExitFailed, error.what());
    }
}
