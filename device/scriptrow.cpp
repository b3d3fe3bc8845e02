/*
 * Converts script rows between grid cells, the ScriptRow a person edits, and the bytes written to
 * or read from the modem. kScriptFields drives both the range check in ParseScriptCell and the
 * width AppendField gives each field.
 */
#include "device/scriptrow.h"

#include <algorithm>

#include "device/hextext.h"
#include "device/integerrule.h"

const std::array<ScriptField, kScriptFieldCount> kScriptFields = {{
    {"period_s", "how often the row runs, seconds", 0xFFFF},
    {"timeout_ms", "how long to wait for the answer, milliseconds", 0xFF},
    {"length", "payload bytes sent", 0xFF},
    {"offset", "offset in the answer, bytes", 0xFF},
    {"sublen", "length taken from the answer, bytes", 0xFF},
    {"marker", "marker byte", 0xFF},
}};

namespace {

constexpr int kPayloadColumn = 7;

void AppendField(bytes &data, size_t field, uint16_t value)
{
    data.push_back(static_cast<uint8_t>(value));
    // A max above 0xFF takes a second, more significant byte: a period of 300 (0x012C) appends 2C
    // 01. Only period_s does this, giving the 7-byte header.
    if (kScriptFields[field].max > 0xFF) data.push_back(static_cast<uint8_t>(value >> 8));
}

} // namespace

bool ParseScriptCell(const std::string &text, int column, bytes &data)
{
    if (column >= kPayloadColumn) return HexTextToBytes(text, data);
    const size_t field = static_cast<size_t>(column - 1);
    int32_t value = 0;
    if (!ParseInteger(text, value) || value < 0 || value > kScriptFields.at(field).max) return false;
    // Data is cleared only after the value passes, so a rejected cell leaves it as it was.
    data.clear();
    AppendField(data, field, static_cast<uint16_t>(value));
    return true;
}

bytes ScriptRowBytes(const ScriptRow &row)
{
    bytes data;
    for (size_t field = 0; field < kScriptFieldCount; ++field) AppendField(data, field, row.fields[field]);
    data.insert(data.end(), row.payload.begin(), row.payload.end());
    return data;
}

ScriptRow ScriptRowOf(const tp_SCRIPTS &script)
{
    ScriptRow row;
    row.fields = {script.Period, script.Timeout, script.Length, script.Offset, script.SubLen, script.Marker};
    // Length can exceed the payload field, so at most kScriptPayloadBytes are copied.
    const size_t shown = std::min<size_t>(script.Length, kScriptPayloadBytes);
    row.payload.assign(script.Payload.begin(), script.Payload.begin() + shown);
    return row;
}
