/*
 * Turns the parameter bytes a modem image stores into the text, TOML and JSON forms that files and
 * output use, and compares a file's configuration with an image. ConfigurationOf takes each value
 * and script row out of an image. ValueText is the root of every other form: TomlValue and
 * JsonValue only choose, by the parameter's rule kind, whether its text goes bare, typed or
 * quoted. Differences checks file values and rows against the image and builds for each mismatch a
 * Difference holding both texts, the item and the bytes to write. It then stable-sorts them so
 * that settings come before rows, switches and the address.
 */
#include "cli/configuration.h"

#include <algorithm>

#include "cli/nearestword.h"
#include "cli/numbertext.h"
#include "device/hextext.h"

namespace {

// Integer and Seconds are the kinds whose text is a plain decimal number, so TOML writes them bare
// and JSON writes them as numbers.
bool IsNumber(const ValueRule &rule)
{
    return rule.kind == ValueKind::Integer || rule.kind == ValueKind::Seconds;
}

// A Flag counts as a boolean only when its text is exactly one of these words; any other text of a
// flag is quoted in TOML and kept as a string in JSON.
bool IsFlagWord(const std::string &text)
{
    return text == "true" || text == "false";
}

// Hex digits with an empty separator: the bytes 01 03 give "0103".
std::string HexWithout(const bytes &data)
{
    std::string text;
    BytesToHexText(text, data, data.size(), "");
    return text;
}

// The modem side is the same parameter paired with the bytes the image stores, so both sides go
// through the same ValueText and JsonValue and differ only in their data.
Difference ParameterDifference(const ConfigValue &file, const tp_LORAMODEM &image)
{
    const ConfigValue modem{file.parameter, StoredValue(*file.parameter, image)};
    return {file.parameter->name, ValueText(modem), ValueText(file), file.parameter->item, file.data,
            file.parameter->secret, JsonValue(modem), JsonValue(file)};
}

} // namespace

Configuration ConfigurationOf(const tp_LORAMODEM &image, bool withKeys)
{
    Configuration configuration;
    // Only configured parameters are taken, and secret ones only when withKeys is set.
    for (const Parameter &parameter : Parameters())
        if (parameter.configured && (withKeys || !parameter.secret))
            configuration.values.push_back({&parameter, StoredValue(parameter, image)});
    // Every element of the image's script table becomes a row, in table order.
    for (const tp_SCRIPTS &script : image.Eeprom.Scripts) configuration.rows.push_back(ScriptRowOf(script));
    return configuration;
}

std::string ValueText(const ConfigValue &value)
{
    return ValueText(value.parameter->rule, value.data, "");
}

std::string TomlValue(const ConfigValue &value)
{
    const std::string text = ValueText(value);
    // Rule kinds and text decide the form: a Seconds value 60 stays 60, a flag "true" stays true,
    // and a choice such as OTAA becomes "OTAA".
    if (IsNumber(value.parameter->rule) || (value.parameter->rule.kind == ValueKind::Flag && IsFlagWord(text)))
        return text;
    return "\"" + text + "\"";
}

nlohmann::json JsonValue(const ConfigValue &value)
{
    const std::string text = ValueText(value);
    // std::stoll reads the decimal text that the number kinds produce.
    if (IsNumber(value.parameter->rule)) return std::stoll(text);
    if (value.parameter->rule.kind == ValueKind::Flag && IsFlagWord(text)) return text == "true";
    return text;
}

void PutJson(nlohmann::json &json, const ConfigValue &value)
{
    // The name's dots become pointer separators, so "lorawan.pin" gives "/lorawan/pin". Assigning
    // through the pointer creates the "lorawan" object when it is missing.
    std::string pointer = std::string("/") + value.parameter->name;
    std::replace(pointer.begin(), pointer.end(), '.', '/');
    json[nlohmann::json::json_pointer(pointer)] = JsonValue(value);
}

nlohmann::json ConfigurationJson(const Configuration &configuration)
{
    nlohmann::json json = nlohmann::json::object();
    for (const ConfigValue &value : configuration.values) PutJson(json, value);
    nlohmann::json rows = nlohmann::json::array();
    for (const ScriptRow &row : configuration.rows) rows.push_back(RowJson(row));
    // The rows go into the same "scripts" object that PutJson may already have filled with
    // scripts.* values. With no rows, this is an empty array.
    json["scripts"]["row"] = rows;
    return json;
}

std::string RuleRefusal(const Parameter &parameter, const std::string &text, const std::string &name)
{
    // A given name replaces the parameter's own name in the message, so the refusal can use the
    // spelling the person wrote.
    const std::string refusal = (name.empty() ? parameter.name : name) + " must be " + RuleText(parameter.rule);
    if (parameter.secret) return refusal + " (the value given is not shown)";
    return refusal + ", not " + text;
}

std::string UnknownParameter(const std::string &name, bool configured)
{
    std::vector<std::string> names;
    // With configured set, only configured parameters are offered as suggestions. An empty result
    // from NearestWord adds no "did you mean".
    for (const Parameter &parameter : Parameters())
        if (!configured || parameter.configured) names.push_back(parameter.name);
    const std::string nearest = NearestWord(name, names);
    return "unknown parameter " + name + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
}

bool EncodeInput(const ValueRule &rule, const std::string &text, bytes &data)
{
    // The text is a name when it is one of the rule's choices, or a flag word for a flag rule.
    // Choice and flag rules take a number only when the text is not a name.
    const bool named = std::ranges::count(rule.choices, text) > 0 || (rule.kind == ValueKind::Flag && IsFlagWord(text));
    const bool number = IsNumber(rule) || ((rule.kind == ValueKind::Choice || rule.kind == ValueKind::Flag) && !named);
    if (!number) return EncodeValue(rule, text, data);
    unsigned long long value = 0;
    // A number in any form ReadNumberText accepts is rewritten as plain decimal before EncodeValue
    // sees it.
    return ReadNumberText(text, value) && EncodeValue(rule, std::to_string(value), data);
}

std::string RowKey(size_t row)
{
    // Rows count from 0 here and from 1 in keys: row 0 gives "scripts.row[1]".
    return "scripts.row[" + std::to_string(row + 1) + "]";
}

std::string RowText(const ScriptRow &row)
{
    std::string text;
    for (size_t field = 0; field < kScriptFieldCount; ++field)
        text += std::string(kScriptFields[field].key) + "=" + std::to_string(row.fields[field]) + " ";
    return text + kScriptPayloadKey + "=" + HexWithout(row.payload);
}

nlohmann::json RowJson(const ScriptRow &row)
{
    nlohmann::json json = nlohmann::json::object();
    for (size_t field = 0; field < kScriptFieldCount; ++field) json[kScriptFields[field].key] = row.fields[field];
    json[kScriptPayloadKey] = HexWithout(row.payload);
    return json;
}

std::vector<Difference> Differences(const Configuration &file, const tp_LORAMODEM &image)
{
    // Safe order: the settings, the script rows, then the switches that run them, and the
    // permanent address last, since the modem may answer only the new one once it takes it.
    enum Rank { Setting, Row, Switch, Address };
    std::vector<std::pair<Rank, Difference>> ranked;
    for (const ConfigValue &value : file.values) {
        // A value the image already holds byte for byte needs no write.
        if (value.data == StoredValue(*value.parameter, image)) continue;
        const std::string name = value.parameter->name;
        // The MODBUS address item ranks last. Other names under "scripts." are the switches,
        // because rows are handled in the loop below and never reach this test.
        const Rank rank = value.parameter->item == kItemEepromModbusAddress ? Address
                          : name.starts_with("scripts.")                    ? Switch
                                                                            : Setting;
        ranked.emplace_back(rank, ParameterDifference(value, image));
    }
    // Only rows the file holds are compared, and at most kScriptRows of them; the modem's later
    // rows are left as they are.
    for (size_t row = 0; row < file.rows.size() && row < kScriptRows; ++row) {
        const ScriptRow modem = ScriptRowOf(image.Eeprom.Scripts[row]);
        if (file.rows[row] == modem) continue;
        // A row's item is kItemScripts plus its index, its data is the row's own bytes, and a row
        // is never secret.
        ranked.emplace_back(Row, Difference{RowKey(row), RowText(modem), RowText(file.rows[row]),
                                            static_cast<uint16_t>(kItemScripts + row), ScriptRowBytes(file.rows[row]),
                                            false, RowJson(modem), RowJson(file.rows[row])});
    }
    // The sort is stable and uses only the rank, so values keep the order of Parameters() and rows
    // keep their numbers within a rank.
    std::ranges::stable_sort(ranked, {}, &std::pair<Rank, Difference>::first);
    std::vector<Difference> differences;
    for (auto &[rank, difference] : ranked) differences.push_back(std::move(difference));
    return differences;
}

std::vector<std::string> SectionNames()
{
    return {"modbus", "lorawan", "link_check", "scripts"};
}

std::string DifferenceLine(const Difference &difference)
{
    // A key's value stays off the screen and out of logs.
    if (difference.secret) return difference.key + ": (key differs)";
    // For example "lorawan.pin: 1234 -> 4321", the modem's value first.
    return difference.key + ": " + difference.modemText + " -> " + difference.fileText;
}

nlohmann::json DifferenceJson(const Difference &difference)
{
    // A secret difference gives only its key and "secret": true, with neither value.
    if (difference.secret) return {{"key", difference.key}, {"secret", true}};
    return {{"key", difference.key}, {"modem", difference.modemJson}, {"file", difference.fileJson}};
}
