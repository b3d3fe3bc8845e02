/*
 * Reads network server events into EventRecords from two sources. MQTT messages, one JSON event
 * each, go through ReadMqttEvent; a newline-separated stream, whose lines wrap a payloadJSON
 * string in a "result" object, goes through EventStreamReader. Both share TakePayload, which fills
 * the frame counter, the strongest gateway's signal and time, the decoded data, the error fields
 * and the DevAddr. EventStreamReader keeps an unfinished line in pending across Feed calls, and
 * Finish must follow the last Feed to read a final line without a newline.
 */
#include "netserver/eventrecords.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "device/hextext.h"
#include "netserver/base64.h"
#include "netserver/restrequest.h"

namespace {

using Json = nlohmann::json;

std::string StringMember(const Json &object, const char *name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<double> NumberMember(const Json &object, const char *name)
{
    const auto found = object.find(name);
    // Integers and floats both count; either is read as a double.
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// v3's "json" form carries a DevEUI or DevAddr as the base64 of its bytes, json_v3 and v4 as hex
// digits: either way the upper-case hex of its size bytes, empty when it is neither.
std::string HexId(const std::string &text, size_t size)
{
    std::string hex;
    // Exactly 2 * size hex digits are taken as they are; anything else is tried as base64. For a
    // DevEUI (size 8), 16 hex digits stay hex, while 12 base64 characters that decode to 8 bytes
    // become 16 hex digits.
    if (text.size() == 2 * size && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) hex = text;
    bytes id;
    if (hex.empty() && Base64DecodeTolerant(text, id) && id.size() == size) BytesToHexText(hex, id, id.size(), "");
    for (char &c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// The gateway with the strongest signal; its SNR and time go with its RSSI. v3 names the SNR
// loRaSNR, v4 snr and leaves it out when it is 0 (snrZeroWhenAbsent).
void TakeBestGateway(const Json &payload, EventRecord &event, std::string &gatewayTime, bool snrZeroWhenAbsent = false)
{
    const auto rxInfo = payload.find("rxInfo");
    if (rxInfo == payload.end() || !rxInfo->is_array()) return;
    for (const Json &gateway : *rxInfo) {
        if (!gateway.is_object()) continue;
        const std::optional<double> rssi = NumberMember(gateway, "rssi");
        // Only a strictly stronger RSSI wins, so on a tie the earlier gateway is kept: -90 beats
        // -100.
        if (!rssi || (event.rssi && *event.rssi >= *rssi)) continue;
        event.rssi = rssi;
        // SNR and time are replaced along with the RSSI. A winning gateway without an SNR leaves
        // snr empty (0 on v4) rather than keeping the previous gateway's.
        event.snr = NumberMember(gateway, "loRaSNR");
        if (!event.snr) event.snr = NumberMember(gateway, "snr");
        if (!event.snr && snrZeroWhenAbsent) event.snr = 0.0;
        gatewayTime = StringMember(gateway, "time");
    }
}

void TakePayload(const Json &payload, EventRecord &event, std::string &gatewayTime, bool snrZeroWhenAbsent = false)
{
    if (const auto fCnt = payload.find("fCnt"); fCnt != payload.end() && fCnt->is_number_integer())
        event.fCnt = fCnt->get<long long>();
    TakeBestGateway(payload, event, gatewayTime, snrZeroWhenAbsent);
    if (const auto data = payload.find("data"); data != payload.end() && data->is_string()) {
        bytes decoded;
        // Data that fails to decode leaves event.data as it was and sets dataBroken.
        if (Base64DecodeTolerant(data->get<std::string>(), decoded)) event.data = decoded;
        else event.dataBroken = true;
    }
    event.error = StringMember(payload, "error");
    if (event.error.empty()) event.error = StringMember(payload, "description");
    event.code = StringMember(payload, "code");
    // "type" stands in for a missing code only when the payload has an "error" member, not when
    // only a "description" was found.
    if (event.code.empty() && !StringMember(payload, "error").empty()) event.code = StringMember(payload, "type");
    event.level = StringMember(payload, "level");
    event.devAddr = HexId(StringMember(payload, "devAddr"), 4);
}

std::optional<EventRecord> ReadEvent(const std::string &line)
{
    const Json object = Json::parse(line, nullptr, false);
    // A line that is not a JSON object counts as broken in TakeLine.
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    const auto result = object.find("result");
    if (result == object.end() || !result->is_object()) return std::nullopt;
    EventRecord event;
    event.type = StringMember(*result, "type");
    std::string gatewayTime;
    // An unparsable or missing payloadJSON still yields an event, with only its type and
    // publishedAt.
    const Json payload = Json::parse(StringMember(*result, "payloadJSON"), nullptr, false);
    if (payload.is_object()) TakePayload(payload, event, gatewayTime);
    event.time = StringMember(*result, "publishedAt");
    // The server's publishedAt comes first; the best gateway's time fills in only when it is
    // missing.
    if (event.time.empty()) event.time = gatewayTime;
    return event;
}

std::string LowerHex(const std::string &text)
{
    std::string lower = text;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string V3DevEui(const std::string &text)
{
    return LowerHex(HexId(text, 8));
}

} // namespace

MqttUplink ReadMqttUplink(const std::string &payload)
{
    return ReadMqttEvent(payload, "up");
}

MqttUplink ReadMqttEvent(const std::string &payload, const std::string &type)
{
    MqttUplink uplink;
    const Json object = Json::parse(payload, nullptr, false);
    if (!object.is_object()) {
        uplink.error = kNotJsonUplinkText;
        return uplink;
    }
    EventRecord event;
    event.type = type;
    std::string gatewayTime;
    const auto deviceInfo = object.find("deviceInfo");
    // v4 is recognised by a deviceInfo object; its SNR then defaults to 0 when absent.
    const bool v4 = deviceInfo != object.end() && deviceInfo->is_object();
    TakePayload(object, event, gatewayTime, v4);
    if (const auto fPort = object.find("fPort"); fPort != object.end() && fPort->is_number_integer())
        event.fPort = fPort->get<long long>();
    // Either way the DevEUI comes out as lower-case hex. A v3 devEUI that is neither 16 hex digits
    // nor 8 bytes of base64 gives "".
    uplink.devEui = v4 ? LowerHex(StringMember(*deviceInfo, "devEui")) : V3DevEui(StringMember(object, "devEUI"));
    // v4 gives the server's time in "time"; v3's json form gives it in "publishedAt" and a null
    // gateway time for a gateway without GPS; json_v3 has only the gateway's time.
    event.time = v4 ? StringMember(object, "time") : gatewayTime;
    if (event.time.empty()) event.time = v4 ? gatewayTime : StringMember(object, "publishedAt");
    if (!v4 && type == "join") event.time.clear(); // a gateway's clock is no server's time
    uplink.event = std::move(event);
    return uplink;
}

bool IsUplinkOf(const MqttUplink &uplink, const std::string &devEui)
{
    // An uplink without a DevEUI matches any device. The stored DevEUI is already lower-case, so
    // an upper-case argument matches too.
    return uplink.event && (uplink.devEui.empty() || uplink.devEui == LowerHex(devEui));
}

EventRecords ReadEventRecords(const std::string &stream)
{
    EventStreamReader reader;
    // Feed followed by Finish reads a whole text at once, so its last line needs no newline.
    EventRecords records = reader.Feed(stream);
    EventRecords last = reader.Finish();
    records.broken += last.broken;
    for (EventRecord &event : last.events) records.events.push_back(std::move(event));
    return records;
}

EventRecords EventStreamReader::Feed(std::string_view piece)
{
    EventRecords records;
    // A complete line is read straight from the piece, or from pending when an earlier piece left
    // its start there.
    for (size_t lineEnd = piece.find('\n'); lineEnd != std::string_view::npos; lineEnd = piece.find('\n')) {
        // The rest of a dropped line, up to its newline, is skipped; it was already counted as
        // broken.
        if (droppingLine) droppingLine = false;
        else if (pending.empty()) TakeLine(piece.substr(0, lineEnd), records);
        else TakeLine(pending.append(piece.substr(0, lineEnd)), records);
        pending.clear();
        piece.remove_prefix(lineEnd + 1);
    }
    if (droppingLine) return records;
    // When the unfinished remainder would grow past kStreamMaxBytes, it is dropped and counted
    // once as broken, however many pieces it spans.
    if (pending.size() + piece.size() > kStreamMaxBytes) {
        pending.clear();
        droppingLine = true;
        ++records.broken;
    } else {
        pending.append(piece);
    }
    return records;
}

EventRecords EventStreamReader::Finish()
{
    EventRecords records;
    // Finish also resets the reader, so it can take a new stream.
    if (!droppingLine) TakeLine(pending, records);
    pending.clear();
    droppingLine = false;
    return records;
}

void EventStreamReader::TakeLine(std::string_view line, EventRecords &records) const
{
    // Blank lines, including a lone "\r" left by CRLF endings, are ignored rather than counted as
    // broken.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    if (std::optional<EventRecord> event = ReadEvent(std::string(line))) records.events.push_back(std::move(*event));
    else ++records.broken;
}
