#include "firmware/flashcheck.h"

#include <numeric>
#include <vector>

#include "firmware/bootdownload.h"

namespace {

// Record mark, byte count, two offset bytes and the type before the data; the checksum after.
constexpr size_t kRecordOverhead = 6;

std::optional<std::string> RecordFault(const bytes &frame)
{
    if (frame.size() < kRecordOverhead || frame.size() != kRecordOverhead + frame[1])
        return "its length does not match its byte count";
    // Every byte after the record mark, the checksum included, adds up to zero.
    if (std::accumulate(frame.begin() + 1, frame.end(), 0u) % 256 != 0) return "its checksum is wrong";
    return std::nullopt;
}

} // namespace

std::optional<FlashRowFault> CheckFlashRows(const FlashRows &rows)
{
    std::vector<bytes> frames;
    if (const std::optional<size_t> bad = BuildFlashFrames(rows, frames)) return FlashRowFault{*bad, "is not hex text"};
    for (size_t i = 0; i < frames.size(); ++i)
        if (const std::optional<std::string> fault = RecordFault(frames[i]))
            return FlashRowFault{i + 1, "is no Intel HEX record: " + *fault};
    return std::nullopt;
}
