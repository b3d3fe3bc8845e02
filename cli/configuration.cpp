#include "cli/configuration.h"

#include <algorithm>

#include "device/hextext.h"

namespace {

bool IsNumber(const ValueRule &rule)
{
    return rule.kind == ValueKind::Integer || rule.kind == ValueKind::Seconds;
}

bool IsFlagWord(const std::string &text)
{
    return text == "true" || text == "false";
}

std::string HexWithout(const bytes &data)
{
    std::string text;
    BytesToHexText(text, data, data.size(), "");
    return text;
}

Difference ParameterDifference(const ConfigValue &file, const tp_LORAMODEM &image)
{
    const ConfigValue modem{file.parameter, StoredValue(*file.parameter, image)};
    return {file.parameter->name, ValueText(modem), ValueText(file), file.parameter->item, file.data,
            file.parameter->secret};
}

} // namespace

Configuration ConfigurationOf(const tp_LORAMODEM &image, bool withKeys)
{
    Configuration configuration;
    for (const Parameter &parameter : Parameters())
        if (parameter.configured && (withKeys || !parameter.secret))
            configuration.values.push_back({&parameter, StoredValue(parameter, image)});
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
    if (IsNumber(value.parameter->rule) || (value.parameter->rule.kind == ValueKind::Flag && IsFlagWord(text)))
        return text;
    return "\"" + text + "\"";
}

nlohmann::json JsonValue(const ConfigValue &value)
{
    const std::string text = ValueText(value);
    if (IsNumber(value.parameter->rule)) return std::stoll(text);
    if (value.parameter->rule.kind == ValueKind::Flag && IsFlagWord(text)) return text == "true";
    return text;
}

void PutJson(nlohmann::json &json, const ConfigValue &value)
{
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
    json["scripts"]["row"] = rows;
    return json;
}

std::string RuleRefusal(const Parameter &parameter, const std::string &text)
{
    return std::string(parameter.name) + " must be " + RuleText(parameter.rule) + ", not " + text;
}

std::string RowKey(size_t row)
{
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
    std::vector<Difference> differences;
    const ConfigValue *address = nullptr;
    for (const ConfigValue &value : file.values) {
        if (value.data == StoredValue(*value.parameter, image)) continue;
        if (value.parameter->item == kItemEepromModbusAddress) address = &value;
        else differences.push_back(ParameterDifference(value, image));
    }
    for (size_t row = 0; row < file.rows.size() && row < kScriptRows; ++row) {
        const ScriptRow modem = ScriptRowOf(image.Eeprom.Scripts[row]);
        if (file.rows[row] == modem) continue;
        differences.push_back({RowKey(row), RowText(modem), RowText(file.rows[row]),
                               static_cast<uint16_t>(kItemScripts + row), ScriptRowBytes(file.rows[row]), false});
    }
    // The modem may answer only its new address once it takes it: that write comes last.
    if (address) differences.push_back(ParameterDifference(*address, image));
    return differences;
}

std::vector<std::string> SectionNames()
{
    return {"modbus", "lorawan", "link_check", "scripts"};
}
