// The event stream of `ns events` with any contents. Every line that is not blank is either an
// event or counted broken, and the stream read as it arrives, in pieces of 1 to 16 bytes (the
// first byte chooses), gives the same events as the whole of it read at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "netserver/eventrecords.h"
#include "tests/fuzz/require.h"

namespace {

size_t FilledLines(const std::string &stream)
{
    size_t lines = 0;
    for (size_t start = 0; start <= stream.size();) {
        size_t end = stream.find('\n', start);
        if (end == std::string::npos) end = stream.size();
        if (stream.find_first_not_of(" \t\r", start) < end) ++lines;
        start = end + 1;
    }
    return lines;
}

bool SameEvent(const EventRecord &a, const EventRecord &b)
{
    return a.time == b.time && a.type == b.type && a.fCnt == b.fCnt && a.rssi == b.rssi && a.snr == b.snr &&
           a.data == b.data && a.dataBroken == b.dataBroken && a.error == b.error && a.code == b.code &&
           a.level == b.level && a.devAddr == b.devAddr;
}

void Append(EventRecords &records, EventRecords more)
{
    records.broken += more.broken;
    for (EventRecord &event : more.events) records.events.push_back(std::move(event));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string stream(reinterpret_cast<const char *>(data), size);
    const EventRecords whole = ReadEventRecords(stream);
    Require(whole.events.size() + whole.broken == FilledLines(stream), "each line is an event or broken");
    for (const EventRecord &event : whole.events) {
        Require(!(event.data && event.dataBroken), "data is either read or broken");
        Require(!event.snr || event.rssi, "an SNR comes with its gateway's RSSI");
    }

    const size_t piece = size == 0 ? 1 : 1 + data[0] % 16;
    EventStreamReader reader;
    EventRecords pieces;
    for (std::string_view rest = stream; !rest.empty(); rest.remove_prefix(std::min(piece, rest.size())))
        Append(pieces, reader.Feed(rest.substr(0, piece)));
    Append(pieces, reader.Finish());
    Require(pieces.broken == whole.broken, "a stream in pieces has the same broken lines");
    Require(std::ranges::equal(pieces.events, whole.events, SameEvent), "a stream in pieces has the same events");
    return 0;
}
