// flash and convert: firmware files and their download through the modem's bootloader.
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/provision/firmwarestep.h"
#include "cli/flashprogress.h"
#include "cli/interrupt.h"
#include "cli/modemsession.h"
#include "cli/printable.h"
#include "firmware/bootdownload.h"
#include "firmware/flashfile.h"
#include "firmware/kernelbootlink.h"

namespace {

const std::string kCaptionStart = "BootLoader: <";

// The bootloader's own answer inside the caption the download gives.
std::string VersionOf(const std::string &caption)
{
    if (!caption.starts_with(kCaptionStart) || !caption.ends_with(">")) return caption;
    return caption.substr(kCaptionStart.size(), caption.size() - kCaptionStart.size() - 1);
}

void Flash(const CliContext &context, const std::string &file, bool boot)
{
    const FlashRows rows = LoadFirmware(file);
    ModemSession session(context);
    KernelBootLink link(session.kernel);
    CatchInterrupt(); // from here on Ctrl-C stops between rows
    if (boot) {
        context.Info("sending boot mode; waiting for the bootloader");
        EnterBootLoader(session, link);
    }

    std::string caption, status;
    DownloadResult result;
    size_t rowsSent = 0;
    {
        FlashProgress progress(context, rows.size());
        DownloadEvents events;
        events.Status = [&status](const std::string &text) { status = text; };
        events.BootLoaderCaption = [&caption](const std::string &text) { caption = text; };
        events.BeforeRow = [] { return !Interrupted(); };
        events.RowSent = [&progress](size_t row, size_t) { progress.RowSent(row); };
        result = DownloadFlashRows(link, rows, events);
        rowsSent = progress.RowsSent();
    }
    const std::string howFar = std::to_string(rowsSent) + " of " + std::to_string(rows.size()) + " rows written";
    if (result == DownloadResult::Stopped) throw Stopped(StopReason() + ": " + howFar);
    if (result != DownloadResult::Complete) throw CommandFailed(status + " (" + howFar + ")");
    if (context.options.json) {
        context.Json({{"bootloader", VersionOf(caption)}, {"rows", rows.size()}});
        return;
    }
    context.Data(Printable(caption));
    context.Info(status + ": " + howFar);
}

// out names the file in is, through another spelling, a link or a hard link: writing it would
// replace the input. An output that does not exist yet is compared by its resolved path.
bool SameFile(const std::string &in, const std::string &out)
{
    struct stat inStatus{}, outStatus{};
    if (::stat(in.c_str(), &inStatus) != 0) return false;
    if (::stat(out.c_str(), &outStatus) == 0)
        return inStatus.st_dev == outStatus.st_dev && inStatus.st_ino == outStatus.st_ino;
    std::error_code error;
    const std::filesystem::path resolvedIn = std::filesystem::weakly_canonical(in, error);
    if (error) return false;
    return resolvedIn == std::filesystem::weakly_canonical(out, error) && !error;
}

void Convert(const CliContext &context, const std::string &in, std::string out)
{
    if (in.ends_with(".xeh")) throw UsageError(in + ": already a .xeh file");
    const FlashRows rows = LoadFirmware(in);
    if (!RowsFitTypedFlashFile(rows))
        throw UsageError(in + ": does not fit a .xeh file (rows of at most 44 characters, at most 65536 rows)");
    if (out.empty()) out = TypedFlashFileName(in);
    if (SameFile(in, out)) throw UsageError(out + ": is the input file; name another output");
    std::string reason;
    if (!CreateTypedFlashFile(in, out, [&reason](const std::string &text) { reason = text; }))
        throw CommandFailed(reason + ": " + out);
    if (context.options.json) context.Json({{"file", out}, {"rows", rows.size()}});
    context.Info("wrote " + out + " (" + std::to_string(rows.size()) + " rows)");
}

} // namespace

void AddFirmwareCommands(CLI::App &app, CliContext &context)
{
    auto file = std::make_shared<std::string>();
    auto boot = std::make_shared<bool>(false);
    CLI::App *flash = app.add_subcommand("flash", "Download firmware (Intel HEX or .xeh) through the modem's bootloader");
    flash->add_option("FILE", *file, "FILE.hex or FILE.xeh")->required();
    flash->add_flag("--boot", *boot, "send the boot-mode command first and wait for the bootloader");
    flash->footer("The whole file is checked first: a row that is no Intel HEX record stops everything\n"
                  "before a byte is sent (exit 2). The bootloader's version goes to stdout. Ctrl-C stops\n"
                  "between two rows and says how many were written (exit 1).\n\n"
                  "Examples:\n  lora-modem flash --boot modem-2.4.hex\n  lora-modem --quiet flash modem-2.4.xeh");
    flash->callback([&context, file, boot] { Flash(context, *file, *boot); });

    auto in = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    CLI::App *convert = app.add_subcommand("convert", "Write the .xeh twin of an Intel HEX file");
    convert->add_option("IN", *in, "IN.hex")->required();
    convert->add_option("OUT", *out, "OUT.xeh (default: IN with the extension .xeh)");
    convert->footer("OUT holds either its old contents or the whole new file, never a part.\n\n"
                    "Examples:\n  lora-modem convert modem-2.4.hex\n  lora-modem convert modem-2.4.hex /tmp/m.xeh");
    convert->callback([&context, in, out] { Convert(context, *in, *out); });
}
