/*
 * Sends flash rows to a boot loader over a BootLink. Every row is converted to a binary frame
 * first, and only when all rows convert does the exchange begin: an identify byte, a start byte,
 * then one frame per row. Progress and status text go to optional callbacks in DownloadEvents, and
 * one of them can stop the download before any row. FirstBadFlashRow runs the same conversion
 * alone, without touching the link.
 */
#include "firmware/bootdownload.h"

#include <optional>
#include <vector>

#include "device/hextext.h"

namespace {

constexpr uint8_t kIdentify = 0x49;
constexpr uint8_t kStart = 0x50;
const std::string kStartAnswer = "Done..";
const std::string kRowAnswer = "Ok..";
const std::string kProgressTitle = "DownLoad Progress [Row-%]:";
const std::string kPortClosedError = "Port(device) closed";

void Emit(const std::function<void(const std::string &)> &sink, const std::string &text)
{
    if (sink) sink(text);
}

// The frame of a row is "3A" followed by the row, read as hex text (the row's own ":" is a
// separator). Returns the number (from 1) of the first row that does not convert.
std::optional<size_t> BuildFrames(const FlashRows &rows, std::vector<bytes> &frames)
{
    frames.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (!HexTextToBytes("3A" + rows[i], frames[i])) return i + 1;
    return std::nullopt;
}

// A link closed meanwhile counts as a failed exchange, without any write.
bool Exchange(BootLink &link, const bytes &frame, std::string &answer)
{
    if (!link.IsOpen()) {
        link.SetLastError(kPortClosedError);
        return false;
    }
    return link.RawExchange(frame, answer, false);
}

std::string ProgressText(size_t row, size_t count)
{
    // The percent is integer division, so row 3 of 8 gives "[3 - 37]". count is never 0 here,
    // because this is called only inside the row loop.
    return kProgressTitle + " [" + std::to_string(row) + " - " + std::to_string(row * 100 / count) + "]";
}

DownloadResult SendAll(BootLink &link, const std::vector<bytes> &frames, const DownloadEvents &events)
{
    std::string answer;
    // The identify answer becomes the boot loader caption, wrapped as "BootLoader: <...>".
    if (!Exchange(link, {kIdentify}, answer)) return DownloadResult::ExchangeFailed;
    Emit(events.BootLoaderCaption, "BootLoader: <" + answer + ">");

    answer = kStartAnswer;
    if (!Exchange(link, {kStart}, answer)) return DownloadResult::ExchangeFailed;
    Emit(events.Status, "Downloading...");

    for (size_t r = 1; r <= frames.size(); ++r) {
        // Checked before each row, so a stop sends nothing further, and the rows already sent stay
        // sent.
        if (events.BeforeRow && !events.BeforeRow()) return DownloadResult::Stopped;
        answer = kRowAnswer;
        if (!Exchange(link, frames[r - 1], answer)) return DownloadResult::ExchangeFailed;
        Emit(events.ProgressCaption, ProgressText(r, frames.size()));
    }
    return DownloadResult::Complete;
}

} // namespace

std::optional<size_t> FirstBadFlashRow(const FlashRows &rows)
{
    std::vector<bytes> frames;
    return BuildFrames(rows, frames);
}

DownloadResult DownloadFlashRows(BootLink &link, const FlashRows &rows, const DownloadEvents &events)
{
    Emit(events.ProgressCaption, kProgressTitle);
    std::vector<bytes> frames;
    // Every row is converted before any exchange, so a bad row leaves the link untouched.
    if (const std::optional<size_t> badRow = BuildFrames(rows, frames)) {
        Emit(events.Status, "Error hex-data [Row " + std::to_string(*badRow) + "]");
        return DownloadResult::BadRow;
    }
    const DownloadResult result = SendAll(link, frames, events);
    if (result == DownloadResult::Complete) Emit(events.Status, "Downloading is complete");
    if (result == DownloadResult::ExchangeFailed) Emit(events.Status, "Check boot mode / " + link.LastError());
    return result;
}
