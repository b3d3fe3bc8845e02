// test, restart and boot: the service operations on a running modem.
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/configuration.h"
#include "cli/errors.h"
#include "cli/modemsession.h"
#include "device/modemcommand.h"
#include "device/parameters.h"
#include "device/parameterwrite.h"
#include "device/valuerule.h"

namespace {

// Dereferences the lookup without a check; Test relies on this for the test item's rule and stored
// value.
const Parameter &TestCell()
{
    return *ParameterOfItem(kItemTestValue);
}

// Writes the value into the test cell, reads the cell back and compares the bytes. Without a
// value, the cell's current value plus one, so that a write that did not take cannot pass.
void Test(const CliContext &context, const std::optional<std::string> &typed)
{
    const Parameter &cell = TestCell();
    bytes wanted;
    // A typed value is encoded before the session opens, so bad input never reaches the modem.
    if (typed && !EncodeInput(cell.rule, *typed, wanted))
        throw UsageError("the test value must be " + RuleText(cell.rule) + ", not " + *typed);
    ModemSession session(context);
    const bytes read = session.Run([&](const ModemContext &modem) {
        if (!typed) {
            ReadBack(modem, kItemTestValue);
            // The mask wraps at 16 bits: a stored 65535 gives 0, and a stored 41 gives 42.
            const uint32_t next = (StoredNumber(StoredValue(cell, modem.image)) + 1) & 0xFFFF;
            EncodeValue(cell.rule, std::to_string(next), wanted);
        }
        // The write and the read-back run in the same Run call, and the lambda's return value
        // becomes `read`.
        WriteItem(modem.kernel, kItemTestValue, wanted);
        ReadBack(modem, kItemTestValue);
        return StoredValue(cell, modem.image);
    });
    const std::string written = ValueText(cell.rule, wanted, "");
    const std::string readBack = ValueText(cell.rule, read, "");
    // The JSON is printed before the mismatch check, so a failed test still emits value, read_back
    // and ok=false before exit status 1.
    if (context.options.json)
        context.Json({{"value", StoredNumber(wanted)}, {"read_back", StoredNumber(read)}, {"ok", read == wanted}});
    if (read != wanted) throw CommandFailed("Test error: wrote " + written + ", read back " + readBack);
    if (!context.options.json) context.Data("Test ok: wrote and read back " + written);
}

void SendCommand(const CliContext &context, ModemCommand command, const std::string &name)
{
    ModemSession session(context);
    // Any outcome other than Written, whatever its kind, becomes a CommandFailed error carrying
    // the session's failure text.
    if (session.Run([&](const ModemContext &modem) {
            return WriteParameterItem(modem, kItemCommand, ModemCommandData(command));
        }) != WriteOutcome::Written)
        throw CommandFailed(session.FailureText());
    if (context.options.json) context.Json({{"sent", name}});
    // Info runs in both modes, after the JSON has been printed.
    context.Info(name + " sent");
}

} // namespace

void AddServiceCommands(CLI::App &app, CliContext &context)
{
    // An empty optional means no VALUE was given, and Test then uses the cell's value plus one.
    auto value = std::make_shared<std::optional<std::string>>();
    CLI::App *test = app.add_subcommand("test", "Check the exchange: write the test cell, read it back, compare");
    test->add_option("VALUE", *value, "0 to 65535, decimal or hex after 0x (default: the cell's value plus one)");
    test->footer("Exit status 1 when the value read back differs.\n\nExamples:\n  lora-modem test\n"
                 "  lora-modem test 1234");
    test->callback([&context, value] { Test(context, *value); });

    CLI::App *restart = app.add_subcommand("restart", "Restart the modem; its permanent settings take effect");
    restart->footer("Examples:\n  lora-modem restart");
    restart->callback([&context] { SendCommand(context, ModemCommand::Restart, "restart"); });

    CLI::App *boot = app.add_subcommand("boot", "Switch the modem into its bootloader, ready for flash");
    boot->footer("flash --boot does the same before downloading.\n\nExamples:\n  lora-modem boot");
    boot->callback([&context] { SendCommand(context, ModemCommand::BootMode, "boot mode"); });
}
