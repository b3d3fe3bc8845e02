/*
 * Turns typed text into item bytes according to ValueKind, and stored bytes back into text;
 * RuleText describes what each kind accepts. Numbers travel little-endian both ways: LittleEndian
 * builds them and StoredNumber reads at most four bytes back. Numeric text goes through
 * ParseInteger and then a 0-to-max check, so negative text is rejected even though four-byte
 * values are shown signed.
 */
#include "device/valuerule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "device/hextext.h"
#include "device/integerrule.h"

namespace {

bytes LittleEndian(uint32_t value, size_t size)
{
    bytes data(size);
    // Lowest byte first, cut to size: 0x0102 with size 2 gives 02 01.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
    return data;
}

bool IntegerInRange(const std::string &text, int32_t max, int32_t &value)
{
    return ParseInteger(text, value) && value >= 0 && value <= max;
}

bool EncodeChoice(const ValueRule &rule, const std::string &text, bytes &data)
{
    const auto named = std::find(rule.choices.begin(), rule.choices.end(), text);
    int32_t index = 0;
    if (named != rule.choices.end()) index = static_cast<int32_t>(named - rule.choices.begin());
    else if (!IntegerInRange(text, static_cast<int32_t>(rule.choices.size()) - 1, index)) return false;
    data = LittleEndian(static_cast<uint32_t>(index), rule.size);
    return true;
}

bool EncodeFlag(const ValueRule &rule, const std::string &text, bytes &data)
{
    int32_t value = 0;
    if (text == "true") value = 1;
    else if (text != "false" && !IntegerInRange(text, 1, value)) return false;
    data = LittleEndian(static_cast<uint32_t>(value), rule.size);
    return true;
}

// Four-byte numbers are signed on the modem: a network id of -5 shows as -5.
int64_t SignedStored(const bytes &stored)
{
    const uint32_t value = StoredNumber(stored);
    // Only four or more bytes are read as signed: FF FF FF FF shows as -1, while a two-byte FF FF
    // stays 65535.
    if (stored.size() >= 4) return static_cast<int32_t>(value);
    return value;
}

} // namespace

uint32_t StoredNumber(const bytes &stored)
{
    uint32_t value = 0;
    // Walks from the highest of the first four bytes down, so 34 12 gives 0x1234.
    for (size_t i = std::min<size_t>(stored.size(), 4); i-- > 0;) value = value << 8 | stored[i];
    return value;
}

bool EncodeValue(const ValueRule &rule, const std::string &text, bytes &data)
{
    int32_t value = 0;
    switch (rule.kind) {
    case ValueKind::Integer:
        if (!IntegerInRange(text, rule.max, value)) return false;
        data = LittleEndian(static_cast<uint32_t>(value), rule.size);
        return true;
    case ValueKind::Seconds:
        if (!IntegerInRange(text, rule.max, value)) return false;
        // max is 2147483 for kSeconds, so the product stays within int32: 60 seconds becomes 60000
        // ms (0xEA60), stored as 60 EA 00 00.
        data = LittleEndian(static_cast<uint32_t>(value) * 1000u, rule.size);
        return true;
    case ValueKind::AddressNumber:
    case ValueKind::HexBytes: {
        bytes parsed;
        if (!HexTextToBytes(text, parsed) || parsed.size() != rule.size) return false;
        // The address is a number written most significant digit first; the modem stores it
        // least significant byte first, as it sends it when read.
        if (rule.kind == ValueKind::AddressNumber) std::reverse(parsed.begin(), parsed.end());
        data = std::move(parsed);
        return true;
    }
    case ValueKind::Choice: return EncodeChoice(rule, text, data);
    case ValueKind::Flag: return EncodeFlag(rule, text, data);
    }
    // Reached only for a kind value outside the enumerators; data is left untouched.
    return false;
}

std::string ValueText(const ValueRule &rule, const bytes &stored, const std::string &separator)
{
    const uint32_t number = StoredNumber(stored);
    switch (rule.kind) {
    case ValueKind::Integer: return std::to_string(SignedStored(stored));
    case ValueKind::Seconds:
        // Whole seconds, a half going to the even neighbour (2500 ms gives 2, 3500 ms gives 4).
        return std::to_string(static_cast<long long>(std::nearbyint(static_cast<double>(SignedStored(stored)) / 1000.0)));
    case ValueKind::AddressNumber: {
        char text[9];
        // Nine chars hold eight digits and the terminator; stored 78 56 34 12 shows as 12345678.
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(number));
        return text;
    }
    case ValueKind::HexBytes: {
        std::string text;
        BytesToHexText(text, stored, stored.size(), separator);
        return text;
    }
    case ValueKind::Choice:
        // A stored index past the list, such as 3 for kClasses, is shown as 3.
        if (number < rule.choices.size()) return rule.choices[number];
        return std::to_string(number);
    case ValueKind::Flag:
        if (number <= 1) return number ? "true" : "false";
        return std::to_string(number);
    }
    return {};
}

std::string RuleText(const ValueRule &rule)
{
    switch (rule.kind) {
    case ValueKind::Integer: return "an integer from 0 to " + std::to_string(rule.max);
    case ValueKind::Seconds: return "whole seconds from 0 to " + std::to_string(rule.max);
    case ValueKind::AddressNumber: return "8 hex digits";
    case ValueKind::HexBytes: return std::to_string(rule.size) + " hex bytes";
    case ValueKind::Choice: {
        std::string text = "one of";
        // For kActivations this reads "one of ABP OTAA".
        for (const char *choice : rule.choices) text += std::string(" ") + choice;
        return text;
    }
    case ValueKind::Flag: return "true or false";
    }
    return {};
}
