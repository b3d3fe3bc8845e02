/*
 * Sets up a ModemSession from the command line. ChoosePort picks the port, and LineHandlingOf
 * gathers the answer wait, retries, echo and the RS-485 wish (the command line's, else the
 * settings file's [line] part). The second constructor puts these on the kernel and opens it, and
 * a failed open ends in ThrowOpenFailure. FailureText later turns the kernel's last error into a
 * text naming the port, the address and, for a silent modem, the wait.
 */
#include "cli/modemsession.h"

#include "cli/portchoice.h"
#include "cli/portfailure.h"
#include "cli/printable.h"
#include "netserver/serversettings.h"

Rs485Wish Rs485WishFor(const CliOptions &options)
{
    std::string fault;
    // The options were checked as they were read: a fault is the settings file's.
    const std::optional<Rs485Wish> wish = Rs485WishOf(Rs485TextsOver(ReadServerSettings().rs485, options.rs485), fault);
    // The text begins with the settings application's name and ".ini [line] ", so it points the
    // user at the settings file rather than at the options.
    if (!wish) throw UsageError(std::string(kSettingsApplication) + ".ini [line] " + fault);
    return *wish;
}

LineHandling LineHandlingOf(const CliOptions &options)
{
    // A negative retry count means none was given and takes kDefaultRetries; an unset echo is
    // Auto.
    return {options.answerWaitMs, options.retries < 0 ? kDefaultRetries : options.retries,
            options.echo.value_or(EchoMode::Auto), Rs485WishFor(options)};
}

ModemSession::ModemSession(const CliContext &context)
    : ModemSession(ChoosePort(context.options.port), context.options.address, LineHandlingOf(context.options))
{
    // OpenNote is warned about only when it is not empty, and only by this constructor; the other
    // constructor stays silent.
    if (!kernel.OpenNote.empty()) context.Warn(Printable(kernel.PortName) + ": " + kernel.OpenNote);
}

ModemSession::ModemSession(const std::string &port, int address, LineHandling handling)
{
    // A negative address keeps the kernel's default address.
    if (address >= 0) kernel.SetModbusAddress(static_cast<uint8_t>(address));
    kernel.AnswerWaitMs = handling.answerWaitMs;
    kernel.ReadRetries = handling.retries;
    kernel.Echo = handling.echo;
    kernel.Rs485 = handling.rs485;
    // Every setting is on the kernel before Open is tried; a failed Open never returns, because
    // ThrowOpenFailure always throws.
    if (!kernel.Open(port)) ThrowOpenFailure(kernel);
}

std::string ModemSession::FailureText() const
{
    // The port's own texts (a lost adapter) name it already.
    if (kernel.GetLastError().find('"' + kernel.PortName + '"') != std::string::npos) return kernel.GetLastError();
    std::string where = Printable(kernel.PortName) + ", address " + std::to_string(kernel.ModbusAddress);
    if (kernel.GetLastError() == "No device data")
        where += ", no answer within " + std::to_string(kernel.AnswerWaitMs) + " ms";
    return kernel.GetLastError() + " (" + where + ")";
}
