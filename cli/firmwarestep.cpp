/*
 * Puts the modem into boot mode, streams the firmware rows to it and waits for the new firmware to
 * answer; it also loads and checks a firmware file beforehand. FlashModem reports a percent before
 * each row and lets Ctrl-C stop the download between rows. A failure's text is the last status the
 * download reported. Errors in the file are UsageError, since loading sends nothing, while
 * failures during flashing are CommandFailed.
 */
#include "cli/firmwarestep.h"

#include "cli/interrupt.h"
#include "cli/modemwait.h"
#include "device/parameters.h"
#include "firmware/bootdownload.h"
#include "firmware/kernelbootlink.h"

namespace {

// The command word the window writes for boot mode, least significant byte first.
const bytes kBootModeCommand = {0xAA, 0x55};

} // namespace

void EnterBootMode(ModemSession &session)
{
    session.Run([](const ModemContext &modem) { WriteItem(modem.kernel, kItemCommand, kBootModeCommand); });
}

std::string FlashModem(ModemSession &session, const FlashRows &rows, const std::function<void(size_t)> &progress)
{
    EnterBootMode(session);
    KernelBootLink link(session.kernel);
    std::string status;
    size_t row = 0;
    DownloadEvents events;
    events.Status = [&status](const std::string &text) { status = text; };
    events.BeforeRow = [&] {
        // row is post-incremented, so after each call it counts the rows begun, and the stop and
        // failure messages use that count. Percent is taken before the row goes: with 200 rows,
        // the 51st call reports 50*100/200 = 25.
        progress(row++ * 100 / rows.size());
        return !Interrupted();
    };
    switch (DownloadFlashRows(link, rows, events)) {
    case DownloadResult::Complete: break;
    case DownloadResult::Stopped: throw CommandFailed("flashing stopped by Ctrl-C at row " + std::to_string(row));
    default: throw CommandFailed("flashing failed at row " + std::to_string(row) + ": " + status);
    }
    const std::optional<std::string> about = WaitForAnswer(session, kRestartBound);
    if (!about)
        throw CommandFailed("no answer within " + std::to_string(kRestartBound.count()) + " s after flashing");
    return *about;
}

FlashRows LoadFirmware(const std::string &path)
{
    FlashRows rows;
    std::string status;
    if (!LoadFlashRows(path, rows, [&status](const std::string &text) { status = text; }))
        throw UsageError(path + ": " + status);
    if (rows.empty()) throw UsageError(path + ": no rows");
    if (const std::optional<size_t> bad = FirstBadFlashRow(rows))
        throw UsageError(path + ": Error hex-data [Row " + std::to_string(*bad) + "]");
    return rows;
}
