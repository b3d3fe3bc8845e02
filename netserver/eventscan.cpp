#include "netserver/eventscan.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string_view>

#include "device/hextext.h"
#include "netserver/base64.h"

namespace {

constexpr std::string_view kNull = "NULL";
constexpr std::string_view kDecodeError = "Extract Dada Error";

// The answer text, eaten from the front. Searches always start at the front of what is left.
// Eating only ever drops a prefix, so where a name was found stays its first place until the
// front passes it, and a name once missing stays missing: each search goes on from where the
// last one stopped, and a long answer is scanned in linear time.
class EventText {
public:
    explicit EventText(std::string_view text) : all(text) {}

    size_t Find(std::string_view name)
    {
        const size_t at = Next(name);
        return at == std::string_view::npos ? at : at - front;
    }

    // at: where Find found the member name; skip: the length the name is taken to have. Drops
    // everything up to and including the character after the colon (the opening quote of a
    // string value), then takes the text up to the next quote. A value holding "ull" is a JSON
    // null whose "n" has just been dropped.
    std::string TakeValue(size_t at, size_t skip)
    {
        front += std::min(all.size() - front, at + skip + 3);
        const size_t quote = Next("\"");
        if (quote == std::string_view::npos) return {};
        std::string value(all.substr(front, quote - front));
        front = quote + 1;
        if (value.find("ull") != std::string::npos) value = kNull;
        return value;
    }

    // The member's value, or an empty text when the name is not found.
    std::string ValueOf(std::string_view name, size_t skip)
    {
        const size_t at = Find(name);
        return at == std::string_view::npos ? std::string() : TakeValue(at, skip);
    }

private:
    // Where name first stands at or after the front, counted from the start of the text.
    size_t Next(std::string_view name)
    {
        const auto [entry, first] = foundAt.try_emplace(name, std::string_view::npos);
        size_t &found = entry->second;
        if (first || (found != std::string_view::npos && found < front)) found = all.find(name, front);
        return found;
    }

    const std::string_view all;
    size_t front = 0;
    std::map<std::string_view, size_t> foundAt; // names are literals: the views stay valid
};

// Each byte as two hex digits and a space.
std::string SpacedHex(const bytes &data)
{
    std::string hex;
    BytesToHexText(hex, data, data.size(), " ");
    if (!data.empty()) hex += ' ';
    return hex;
}

// The bytes of base64 text as SpacedHex, or the decode error text.
std::string DataAsHex(const std::string &base64)
{
    bytes data;
    if (!Base64DecodeTolerant(base64, data)) return std::string(kDecodeError);
    return SpacedHex(data);
}

// "<type>  <time>  <data> <error>": two blanks, two blanks and one between the four texts.
std::string LineOf(const std::string &type, const std::string &time, const std::string &data, const std::string &error)
{
    return type + "  " + time + "  " + data + " " + error;
}

// Numbers the line and keeps it unless it is blank; its number is used up either way.
void AddLine(EventScan &scan, int counter, const std::string &line)
{
    if (line.find_first_not_of(' ') != std::string::npos) scan.lines.push_back(std::to_string(counter) + ". " + line);
}

// One event, the text being just past its "result".
std::string EventLine(EventText &text)
{
    std::string time, data, error;
    const std::string type = text.ValueOf("type", 4);
    if (type == "up") {
        time = text.ValueOf("time", 4);
        data = text.ValueOf("data", 4);
        if (data != kNull) data = DataAsHex(data);
        // A gateway without GPS gives no time; the event's own publishedAt says when it came,
        // provided it belongs to this event and not to the next one.
        if (time.empty() || time == kNull) {
            const size_t at = text.Find("publishedAt");
            if (at != std::string_view::npos && at < text.Find("result")) time = text.TakeValue(at, 11);
        }
    } else {
        if (type == "error") {
            const size_t at = text.Find("error");
            if (at != std::string_view::npos) error = "<" + text.TakeValue(at, 5) + ">";
        }
        time = text.ValueOf("publishedAt", 11);
    }
    return LineOf(type, time, data, error);
}

} // namespace

EventScan ScanEvents(const std::string &answer)
{
    EventScan scan;
    try {
        std::string plain;
        RemoveChar(plain, "\\", answer);
        EventText text(plain);
        int counter = 1;
        for (size_t at = text.Find("result"); at != std::string_view::npos; at = text.Find("result")) {
            text.TakeValue(at, 5);
            AddLine(scan, counter++, EventLine(text));
        }
    } catch (const std::exception &) {
        scan.failed = true;
    }
    return scan;
}

EventScan UplinkLines(const std::vector<EventRecord> &uplinks)
{
    EventScan scan;
    int counter = 1;
    for (const EventRecord &uplink : uplinks) {
        const std::string data = uplink.dataBroken ? std::string(kDecodeError)
                                 : uplink.data    ? SpacedHex(*uplink.data)
                                                  : std::string(kNull);
        AddLine(scan, counter++, LineOf(uplink.type, uplink.time, data, uplink.error.empty() ? "" : "<" + uplink.error + ">"));
    }
    return scan;
}
