#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "link/bytes.h"

// How a value is typed, checked, turned into the bytes a modem item takes, and shown again.
enum class ValueKind {
    Integer,       // the integer rule, 0 to max, sent as its `size` least significant bytes
    Seconds,       // seconds typed (0 to max), milliseconds sent as 4 bytes
    AddressNumber, // the 32-bit number in 8 hex digits as shown, sent least significant byte first
    HexBytes,      // hex text of exactly `size` bytes, sent in the order typed
    Choice,        // one of `choices` (by name, or by its index through the integer rule)
    Flag,          // 0 or 1 ("false" / "true" also taken)
};

struct ValueRule {
    ValueKind kind = ValueKind::Integer;
    size_t size = 0; // bytes of the item
    int32_t max = 0; // Integer and Seconds: the largest value accepted
    std::span<const char *const> choices = {};
};

constexpr ValueRule kByteRule{ValueKind::Integer, 1, 255};
constexpr ValueRule kWordRule{ValueKind::Integer, 2, 65535};

// The bytes to write for text; false, data untouched, when text breaks the rule.
bool EncodeValue(const ValueRule &rule, const std::string &text, bytes &data);

// Stored item bytes (little-endian numbers) as the text that EncodeValue reads back into the
// same bytes; hex bytes joined by separator. Numbers a rule does not know (a class above 2, a
// flag of 7) are shown in decimal.
std::string ValueText(const ValueRule &rule, const bytes &stored, const std::string &separator);

// Stored item bytes as an unsigned little-endian number (at most 4 bytes are taken).
uint32_t StoredNumber(const bytes &stored);

// What the rule accepts, for messages: "an integer from 0 to 255", "8 hex bytes", ...
std::string RuleText(const ValueRule &rule);
