#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/modemdata.h"
#include "link/bytes.h"

// The numeric fields of a script row in row order; the payload follows them.
struct ScriptField {
    const char *key;   // name in configuration files
    const char *about; // what it is, with its unit
    uint16_t max;      // the field's largest value: 2 bytes for the period, 1 for the others
};
constexpr size_t kScriptFieldCount = 6;
extern const std::array<ScriptField, kScriptFieldCount> kScriptFields;
constexpr const char *kScriptPayloadKey = "payload";
constexpr size_t kScriptPayloadBytes = sizeof(tp_SCRIPTS::Payload);

// One script row as a person sees it: the payload is the bytes in use (Length of them, at most
// the field's 57), not the whole field.
struct ScriptRow {
    std::array<uint16_t, kScriptFieldCount> fields{};
    bytes payload;

    bool operator==(const ScriptRow &) const = default;
};

// A typed grid cell as the bytes it adds to a row. Columns 1 to 6 are the numeric fields in
// order (the integer rule, 0 to the field's largest value, least significant byte first);
// column 7 and beyond take hex bytes.
bool ParseScriptCell(const std::string &text, int column, bytes &data);

// The bytes written for a row: the six fields, then the payload as given (7 + n bytes).
bytes ScriptRowBytes(const ScriptRow &row);

// A row as read from the modem.
ScriptRow ScriptRowOf(const tp_SCRIPTS &script);
