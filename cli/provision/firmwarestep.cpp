/*
 * Loads a firmware file and flashes it into a modem. LoadFirmware refuses a bad file before the
 * modem is touched. EnterBootLoader switches the modem to its bootloader through the session.
 * FlashModem downloads the rows over a KernelBootLink on the session's kernel, then waits for the
 * restarted firmware to answer. Problems with the file surface as UsageError, problems with the
 * modem as CommandFailed, and a Ctrl-C as Stopped.
 */
#include "cli/provision/firmwarestep.h"

#include <filesystem>

#include "cli/errors.h"
#include "cli/interrupt.h"
#include "cli/provision/modemwait.h"
#include "device/modemcommand.h"
#include "device/parameters.h"
#include "device/parameterwrite.h"
#include "firmware/flashcheck.h"
#include "firmware/kernelbootlink.h"

namespace {

// After the boot-mode command the modem starts its bootloader; each try waits up to about a
// third of a second for its identification.
constexpr int kBootLoaderTries = 10;

} // namespace

FlashRows LoadFirmware(const std::string &path)
{
    std::error_code error;
    // The error_code overload does not throw, so a path that cannot be checked is reported as
    // missing.
    if (!std::filesystem::exists(path, error)) throw UsageError(path + ": no such file");
    FlashRows rows;
    std::string reason;
    // LoadFlashRows reports why through the callback; the last text it gives becomes the message.
    if (!LoadFlashRows(path, rows, [&reason](const std::string &text) { reason = text; }))
        throw UsageError(path + ": " + reason);
    // A file that loads but holds no rows would flash nothing, so it is refused.
    if (rows.empty()) throw UsageError(path + ": holds no records");
    if (const std::optional<FlashRowFault> fault = CheckFlashRows(rows))
        throw UsageError(path + ": row " + std::to_string(fault->row) + " " + fault->reason);
    return rows;
}

void EnterBootLoader(ModemSession &session, BootLink &link)
{
    // Any outcome other than Written ends the step before any bootloader try, with the session's
    // own failure text.
    if (session.Run([](const ModemContext &modem) {
            return WriteParameterItem(modem, kItemCommand, ModemCommandData(ModemCommand::BootMode));
        }) != WriteOutcome::Written)
        throw CommandFailed(session.FailureText());
    std::string version;
    for (int tries = 0; tries < kBootLoaderTries; ++tries) {
        // The interrupt is checked before each try. At this point only the boot-mode command has
        // gone out, so the message can say that nothing was written.
        if (Interrupted()) throw Stopped(StopReason() + " before the download; nothing was written");
        if (IdentifyBootLoader(link, version)) return;
    }
    // All tries are used up; the link's last error says what the final try saw.
    throw CommandFailed("the bootloader did not answer: " + link.LastError());
}

std::string FlashModem(ModemSession &session, const FlashRows &rows, const std::function<void(size_t)> &progress)
{
    KernelBootLink link(session.kernel);
    EnterBootLoader(session, link);
    // Keeps the last text the download reported, for the failure message below.
    std::string status;
    size_t row = 0;
    DownloadEvents events;
    events.Status = [&status](const std::string &text) { status = text; };
    // Runs before each row: it reports the percent already sent, then counts the row. With 200
    // rows, the call before the 51st row reports 50*100/200 = 25. Afterwards row is the 1-based
    // number of the row about to go out, which the messages below name. Returning false stops the
    // download.
    events.BeforeRow = [&] {
        progress(row++ * 100 / rows.size());
        return !Interrupted();
    };
    switch (DownloadFlashRows(link, rows, events)) {
    case DownloadResult::Complete: break;
    case DownloadResult::Stopped: throw Stopped("flashing " + StopReason() + " at row " + std::to_string(row));
    // Covers every result other than Complete and Stopped.
    default: throw CommandFailed("flashing failed at row " + std::to_string(row) + ": " + status);
    }
    // The new firmware must answer within kRestartBound. Its count is printed as seconds.
    const std::optional<std::string> about = WaitForAnswer(session, kRestartBound);
    if (!about)
        throw CommandFailed("no answer within " + std::to_string(kRestartBound.count()) + " s after flashing");
    return *about;
}
