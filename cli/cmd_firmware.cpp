// flash and convert: firmware files and their download through the modem's bootloader.
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/configuration.h"
#include "cli/errors.h"
#include "cli/keepsettings.h"
#include "cli/provision/firmwarestep.h"
#include "cli/provision/modemwait.h"
#include "cli/flashprogress.h"
#include "cli/interrupt.h"
#include "cli/modemsession.h"
#include "cli/printable.h"
#include "firmware/bootdownload.h"
#include "firmware/flashfile.h"
#include "firmware/kernelbootlink.h"

namespace {

// Caption prefix that VersionOf strips. Its 13 characters are counted by size(), so a change here
// moves the cut in VersionOf with it.
const std::string kCaptionStart = "BootLoader: <";

// "a, b, c".
std::string Join(const std::vector<std::string> &keys)
{
    // The separator is added only once text is non-empty. {"a", "b", "c"} gives "a, b, c", and an
    // empty vector gives "".
    std::string text;
    for (const std::string &key : keys) text += (text.empty() ? "" : ", ") + key;
    return text;
}

// The bootloader's own answer inside the caption the download gives.
std::string VersionOf(const std::string &caption)
{
    // A caption that lacks the prefix or the closing ">" comes back whole. "BootLoader: <1.2>" (17
    // characters) gives substr(13, 17 - 13 - 1 = 3), which is "1.2". A caption that passes both
    // tests is at least 14 characters long, so the length cannot underflow.
    if (!caption.starts_with(kCaptionStart) || !caption.ends_with(">")) return caption;
    return caption.substr(kCaptionStart.size(), caption.size() - kCaptionStart.size() - 1);
}

// The settings read before a download, and the file that keeps them.
struct KeptSettings {
    // Path of the settings file that SaveSettingsBeforeFlash wrote. Every error after the download
    // names it.
    std::string file;
    // Configuration taken from session.image. RestoreSettings compares against it after the flash.
    Configuration saved;
    // About text from before the download. It is printed as "before:" and, with --json, stored as
    // about_before.
    std::string aboutBefore;
};

// Order matters here. ReadWholeModem runs through the session first, then the configuration and
// the saved file are both taken from session.image. The "before:" line goes to stdout only without
// --json, because in JSON mode the text goes into the final document.
KeptSettings KeepSettings(const CliContext &context, ModemSession &session)
{
    KeptSettings kept;
    kept.aboutBefore = session.Run(ReadWholeModem);
    kept.saved = ConfigurationOf(session.image, true);
    kept.file = SaveSettingsBeforeFlash(session.image);
    context.Info("settings saved in " + kept.file + " (keys included, readable by you only)");
    if (!context.options.json) context.Data("before: " + Printable(kept.aboutBefore));
    return kept;
}

// An empty reason yields only the SettingsStayIn text. Otherwise the result is "reason; " followed
// by that text.
std::string WithKeptFile(const std::string &reason, const std::string &file)
{
    return (reason.empty() ? "" : reason + "; ") + SettingsStayIn(file);
}

// Waits for the new firmware, writes the kept settings back and checks them.
void RestoreAfterFlash(const CliContext &context, ModemSession &session, const KeptSettings &kept,
                       nlohmann::json &document)
{
    // kRestartBound bounds both the wait and the two messages, so they always state the same
    // number of seconds.
    context.Info("waiting up to " + std::to_string(kRestartBound.count()) + " s for the new firmware to answer");
    const std::optional<std::string> aboutAfter = WaitForAnswer(session, kRestartBound);
    // No answer means either Ctrl-C (Stopped, exit by interrupt) or the bound ran out
    // (CommandFailed). Both reach Flash's catch, which adds the kept file.
    if (!aboutAfter) {
        if (Interrupted()) throw Stopped(StopReason() + " while waiting for the new firmware");
        throw CommandFailed("no answer within " + std::to_string(kRestartBound.count()) + " s after flashing");
    }
    // Restoring runs only once the new firmware has answered. Writing to a modem still in its
    // bootloader is never tried.
    const Restoration restoration =
        session.Run([&kept](const ModemContext &modem) { return RestoreSettings(modem, kept.saved); });
    if (restoration.restored.empty()) context.Info("nothing to restore: the new firmware kept every setting");
    else context.Info("restored: " + Join(restoration.restored));
    // Each unrestored key is warned about at once, whether or not --json is set. The array is used
    // only in JSON mode.
    nlohmann::json notRestored = nlohmann::json::array();
    for (const NotRestored &key : restoration.notRestored) {
        context.Warn("not restored: " + NotRestoredLine(key));
        nlohmann::json entry = DifferenceJson(key.difference);
        // A "refused" member appears only when the firmware gave a refusal text for that key.
        if (!key.refusal.empty()) entry["refused"] = key.refusal;
        notRestored.push_back(entry);
    }
    // The document already holds "bootloader" and "rows" from Download. update() adds the restore
    // members beside them, so one JSON object covers the whole run.
    if (context.options.json) {
        document.update({{"saved", kept.file}, {"about_before", kept.aboutBefore}, {"about_after", *aboutAfter},
                         {"restored", restoration.restored}, {"not_restored", notRestored}});
        context.Json(document);
    } else {
        context.Data("after: " + Printable(*aboutAfter));
    }
    // The failure is thrown only after the report is printed, so the restored and unrestored lists
    // always reach the user first.
    if (!restoration.notRestored.empty()) throw CommandFailed("not restored: " + NotRestoredKeys(restoration));
    context.Info("every setting holds its saved value again; " + kept.file + " stays for reference");
}

void Download(const CliContext &context, ModemSession &session, const FlashRows &rows, bool boot,
              nlohmann::json &document)
{
    // The link wraps the session's kernel. Boot mode and the row download both go through it.
    KernelBootLink link(session.kernel);
    // Catching starts before boot mode, so Ctrl-C during the wait for the bootloader also only
    // sets the flag. BeforeRow then returns false and the download ends with
    // DownloadResult::Stopped.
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
        // Checked before each row: once Interrupted() is true, no further row is sent.
        events.BeforeRow = [] { return !Interrupted(); };
        events.RowSent = [&progress](size_t row, size_t) { progress.RowSent(row); };
        result = DownloadFlashRows(link, rows, events);
        // The count comes from the progress object, which counted each RowSent call.
        rowsSent = progress.RowsSent();
    }
    const std::string howFar = std::to_string(rowsSent) + " of " + std::to_string(rows.size()) + " rows written";
    // A Stopped result and any other incomplete result both report how far the download got, for
    // example "120 of 400 rows written".
    if (result == DownloadResult::Stopped) throw Stopped(StopReason() + ": " + howFar);
    if (result != DownloadResult::Complete) throw CommandFailed(status + " (" + howFar + ")");
    // Assignment replaces the whole document. RestoreAfterFlash later merges its own members into
    // this object.
    document = {{"bootloader", VersionOf(caption)}, {"rows", rows.size()}};
    if (!context.options.json) context.Data(Printable(caption));
    context.Info(status + ": " + howFar);
}

// The firmware file is loaded before the session opens, so a malformed file stops the command
// before the modem is touched.
void Flash(const CliContext &context, const std::string &file, bool boot, bool keep)
{
    const FlashRows rows = LoadFirmware(file);
    ModemSession session(context);
    nlohmann::json document;
    // Without --keep-settings, --boot is taken as given and the document is printed here.
    if (!keep) {
        Download(context, session, rows, boot, document);
        if (context.options.json) context.Json(document);
        return;
    }
    // KeepSettings runs outside the try, so its failures carry no kept-file note. A file exists
    // only once it has returned.
    const KeptSettings kept = KeepSettings(context, session);
    try {
        // --keep-settings always passes true for boot, whatever --boot says.
        Download(context, session, rows, true, document);
        RestoreAfterFlash(context, session, kept, document);
    } catch (const Stopped &error) {
        throw Stopped(WithKeptFile(error.what(), kept.file));
    } catch (const CommandFailed &error) {
        throw CommandFailed(WithKeptFile(error.what(), kept.file));
    }
}

// out names the file in is, through another spelling, a link or a hard link: writing it would
// replace the input. An output that does not exist yet is compared by its resolved path.
bool SameFile(const std::string &in, const std::string &out)
{
    // An input that cannot be stat'ed is never called the same file. LoadFirmware has already read
    // it by the time Convert asks.
    struct stat inStatus{}, outStatus{};
    if (::stat(in.c_str(), &inStatus) != 0) return false;
    // Both files exist: equal device and inode numbers catch a second spelling, a symbolic link
    // and a hard link alike.
    if (::stat(out.c_str(), &outStatus) == 0)
        return inStatus.st_dev == outStatus.st_dev && inStatus.st_ino == outStatus.st_ino;
    // The output does not exist yet: both paths are resolved as far as they exist and compared. A
    // resolution error on either side counts as different.
    std::error_code error;
    const std::filesystem::path resolvedIn = std::filesystem::weakly_canonical(in, error);
    if (error) return false;
    return resolvedIn == std::filesystem::weakly_canonical(out, error) && !error;
}

// The checks run in this order: a .xeh input is refused by name alone, the rows must fit the
// format, the output name is defaulted, and then the input is compared against it. Nothing is
// written until all four checks pass.
void Convert(const CliContext &context, const std::string &in, std::string out)
{
    if (in.ends_with(".xeh")) throw UsageError(in + ": already a .xeh file");
    const FlashRows rows = LoadFirmware(in);
    if (!RowsFitTypedFlashFile(rows))
        throw UsageError(in + ": does not fit a .xeh file (rows of at most 44 characters, at most 65536 rows)");
    // With no OUT argument, TypedFlashFileName derives the name from IN.
    if (out.empty()) out = TypedFlashFileName(in);
    if (SameFile(in, out)) throw UsageError(out + ": is the input file; name another output");
    std::string reason;
    // CreateTypedFlashFile reports its reason through the callback. The text is captured so the
    // failure can name both the reason and the output path.
    if (!CreateTypedFlashFile(in, out, [&reason](const std::string &text) { reason = text; }))
        throw CommandFailed(reason + ": " + out);
    if (context.options.json) context.Json({{"file", out}, {"rows", rows.size()}});
    context.Info("wrote " + out + " (" + std::to_string(rows.size()) + " rows)");
}

} // namespace

// The option values live in shared_ptrs that are captured by value in each callback. CLI11 writes
// into *file, *in and the rest, so that storage must outlive this function. The context is
// captured by reference and must outlive the app.
void AddFirmwareCommands(CLI::App &app, CliContext &context)
{
    auto file = std::make_shared<std::string>();
    auto boot = std::make_shared<bool>(false);
    auto keep = std::make_shared<bool>(false);
    CLI::App *flash = app.add_subcommand("flash", "Download firmware (Intel HEX or .xeh) through the modem's bootloader");
    flash->add_option("FILE", *file, "FILE.hex or FILE.xeh")->required();
    flash->add_flag("--boot", *boot, "send the boot-mode command first and wait for the bootloader");
    flash->add_flag("--keep-settings", *keep,
                    "save every setting first, then write them back once the new firmware answers (implies --boot)");
    flash->footer("The whole file is checked first: a row that is no Intel HEX record stops everything\n"
                  "before a byte is sent (exit 2). The bootloader's version goes to stdout. Ctrl-C stops\n"
                  "between two rows and says how many were written (exit 1).\n\n"
                  "--keep-settings reads every setting (keys included) into a new file in\n"
                  "~/.local/share/lora-modem-configurator/saved-settings (below $XDG_DATA_HOME when set),\n"
                  "named by the DevEUI and the time, readable by you only, and says where. It then\n"
                  "flashes, waits up to 30 s for the new firmware to answer, writes back what differs,\n"
                  "reads everything back and compares. The about text goes to stdout before (\"before: \")\n"
                  "and after (\"after: \"). Settings the new firmware refuses or does not hold are listed\n"
                  "(exit 1). Whatever fails, the file stays, and the message says how to apply it by hand.\n\n"
                  "Examples:\n  lora-modem flash --boot modem-2.4.hex\n  lora-modem --quiet flash modem-2.4.xeh\n"
                  "  lora-modem flash --keep-settings modem-2.4.hex");
    // The callback runs only when "flash" was given, after CLI11 has filled all three values.
    flash->callback([&context, file, boot, keep] { Flash(context, *file, *boot, *keep); });

    auto in = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    CLI::App *convert = app.add_subcommand("convert", "Write the .xeh twin of an Intel HEX file");
    convert->add_option("IN", *in, "IN.hex")->required();
    convert->add_option("OUT", *out, "OUT.xeh (default: IN with the extension .xeh)");
    convert->footer("OUT holds either its old contents or the whole new file, never a part.\n\n"
                    "Examples:\n  lora-modem convert modem-2.4.hex\n  lora-modem convert modem-2.4.hex /tmp/m.xeh");
    convert->callback([&context, in, out] { Convert(context, *in, *out); });
}
