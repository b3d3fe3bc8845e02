/*
 * Turns the user's RS-485 texts into an Rs485Wish, applies that wish to a driver's serial_rs485
 * record, and reports what the driver did not take. Texts from two sources are merged by
 * Rs485TextsOver, then checked and converted by Rs485WishOf. Rs485RecordToWrite changes only the
 * asked-for parts of the found record, and after a write Rs485Shortfall compares the read-back
 * record with the wish. Each fault check accepts exactly the texts its converter names, so a text
 * that passes always converts.
 */
#include "link/rs485mode.h"

#include <charconv>

namespace {

// Both RTS bits are cleared before one is set, so exactly one remains after a change.
constexpr uint32_t kRtsLevels = SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND;

std::optional<Rs485Switch> ModeNamed(const std::string &text)
{
    if (text == "keep") return Rs485Switch::Keep;
    if (text == "on") return Rs485Switch::On;
    if (text == "off") return Rs485Switch::Off;
    return std::nullopt;
}

std::optional<bool> RtsHighNamed(const std::string &text)
{
    if (text == "high") return true;
    if (text == "low") return false;
    return std::nullopt;
}

std::optional<uint32_t> DelayNamed(const std::string &text)
{
    uint32_t ms = 0;
    const char *end = text.data() + text.size();
    // from_chars takes no sign or leading space, so "-5" and " 5" fail. stop != end rejects
    // trailing text such as "5ms", and "1001" fails the range check.
    const auto [stop, error] = std::from_chars(text.data(), end, ms);
    if (error != std::errc() || stop != end || ms > kMaxSendDelayMs) return std::nullopt;
    return ms;
}

std::string Quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

std::string OnOff(bool on)
{
    return on ? "on" : "off";
}

std::string HighLow(bool high)
{
    return high ? "high" : "low";
}

void AddPart(std::string &text, const std::string &part)
{
    if (!text.empty()) text += "; ";
    text += part;
}

} // namespace

std::optional<serial_rs485> Rs485RecordToWrite(const serial_rs485 &found, const Rs485Wish &wish)
{
    // Keep writes nothing, so the driver's record is left untouched.
    if (wish.mode == Rs485Switch::Keep) return std::nullopt;
    serial_rs485 record = found;
    if (wish.mode == Rs485Switch::Off) {
        // Off clears only the enable bit; the RTS bits and delays stay as found.
        record.flags &= ~static_cast<uint32_t>(SER_RS485_ENABLED);
        return record;
    }
    record.flags |= SER_RS485_ENABLED;
    // Without an RTS wish the found RTS bits stay as they are, even when both or neither are set.
    if (wish.rtsHighOnSend) {
        record.flags &= ~kRtsLevels;
        record.flags |= *wish.rtsHighOnSend ? SER_RS485_RTS_ON_SEND : SER_RS485_RTS_AFTER_SEND;
    }
    if (wish.delayBeforeSendMs) record.delay_rts_before_send = *wish.delayBeforeSendMs;
    if (wish.delayAfterSendMs) record.delay_rts_after_send = *wish.delayAfterSendMs;
    return record;
}

std::string Rs485Shortfall(const Rs485Wish &wish, const serial_rs485 &readBack)
{
    if (wish.mode == Rs485Switch::Keep) return {};
    const bool wantedOn = wish.mode == Rs485Switch::On;
    // A mode that did not change is the whole report; RTS and delays are then not compared.
    if (wantedOn != bool(readBack.flags & SER_RS485_ENABLED)) return "RS-485 mode stayed " + OnOff(!wantedOn);
    if (!wantedOn) return {};
    std::string text;
    // Only ON_SEND is read, so a record with neither RTS bit counts as low on send.
    const bool high = readBack.flags & SER_RS485_RTS_ON_SEND;
    if (wish.rtsHighOnSend && *wish.rtsHighOnSend != high)
        AddPart(text, "RTS " + HighLow(high) + " on send, not " + HighLow(*wish.rtsHighOnSend));
    const auto delay = [&text](const char *name, const std::optional<uint32_t> &wanted, uint32_t taken) {
        if (wanted && *wanted != taken)
            AddPart(text, std::string(name) + " " + std::to_string(taken) + " ms, not " + std::to_string(*wanted));
    };
    // For example, a wanted 500 with 100 read back gives "delay before send 100 ms, not 500".
    delay("delay before send", wish.delayBeforeSendMs, readBack.delay_rts_before_send);
    delay("delay after send", wish.delayAfterSendMs, readBack.delay_rts_after_send);
    return text;
}

std::string Rs485StateText(const serial_rs485 &record)
{
    if (!(record.flags & SER_RS485_ENABLED)) return "off";
    return "on, RTS " + HighLow(record.flags & SER_RS485_RTS_ON_SEND) + " on send, delays " +
           std::to_string(record.delay_rts_before_send) + "/" + std::to_string(record.delay_rts_after_send) + " ms";
}

std::string Rs485ModeFault(const std::string &text)
{
    // An empty text means no wish and is never a fault.
    return text.empty() || ModeNamed(text) ? "" : "keep, on or off, not " + Quoted(text);
}

std::string RtsOnSendFault(const std::string &text)
{
    return text.empty() || RtsHighNamed(text) ? "" : "high or low, not " + Quoted(text);
}

std::string SendDelayFault(const std::string &text)
{
    return text.empty() || DelayNamed(text) ? ""
                                            : "0 to " + std::to_string(kMaxSendDelayMs) + " ms, not " + Quoted(text);
}

std::optional<Rs485Wish> Rs485WishOf(const Rs485Texts &texts, std::string &fault)
{
    // Faults are checked in this fixed order, and only the first one found is reported.
    const std::pair<const char *, std::string> faults[] = {
        {"rs485", Rs485ModeFault(texts.mode)},
        {"rts_on_send", RtsOnSendFault(texts.rtsOnSend)},
        {"delay_before_send_ms", SendDelayFault(texts.delayBeforeSendMs)},
        {"delay_after_send_ms", SendDelayFault(texts.delayAfterSendMs)},
    };
    for (const auto &[name, text] : faults) {
        if (text.empty()) continue;
        fault = std::string(name) + ": " + text;
        return std::nullopt;
    }
    Rs485Wish wish;
    // Every non-empty text here has already passed its check, so each converter gives a value.
    if (!texts.mode.empty()) wish.mode = *ModeNamed(texts.mode);
    if (!texts.rtsOnSend.empty()) wish.rtsHighOnSend = RtsHighNamed(texts.rtsOnSend);
    if (!texts.delayBeforeSendMs.empty()) wish.delayBeforeSendMs = DelayNamed(texts.delayBeforeSendMs);
    if (!texts.delayAfterSendMs.empty()) wish.delayAfterSendMs = DelayNamed(texts.delayAfterSendMs);
    return wish;
}

Rs485Texts Rs485TextsOver(const Rs485Texts &under, const Rs485Texts &over)
{
    // An empty over text falls back to under: settings "on" with an empty command-line mode stays
    // "on", while command-line "off" wins. No part can be set back to empty this way.
    const auto pick = [](const std::string &low, const std::string &high) { return high.empty() ? low : high; };
    return {pick(under.mode, over.mode), pick(under.rtsOnSend, over.rtsOnSend),
            pick(under.delayBeforeSendMs, over.delayBeforeSendMs), pick(under.delayAfterSendMs, over.delayAfterSendMs)};
}
