#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "device/modemdata.h"
#include "device/parameters.h"
#include "device/scriptrow.h"
#include "link/echomode.h"

// One parameter's value: the bytes its item takes.
struct ConfigValue {
    const Parameter *parameter;
    bytes data;
};

// Where a site's devices are registered on the network server ([netserver] in a site file);
// empty members when the file names none.
struct SiteServer {
    std::string applicationId;   // decimal (v3) or a UUID (v4)
    std::string deviceProfileId; // a UUID
    std::string api;             // "auto", "v3", "v4"; empty when the file names none
    std::string mqttUrl;         // the broker of the server's MQTT integration; empty: the settings file's
    // Which of the modem's two key items its firmware takes as the LoRaWAN 1.0.x root key: the
    // server checks a 1.0.x join with its nwkKey alone.
    std::string rootKey = "nwk_key";    // "nwk_key" or "app_key"
    std::string lorawanVersion = "1.0"; // "1.0" or "1.1"
};

// How a production station treats each unit ([station] in a site file).
struct SiteStation {
    double verifyJoinSeconds = 0; // 0: no join is waited for
    bool retest = false;          // a unit done already is run again for its join
};

// A modem's configuration, as a file holds it or as read from a modem. Rows are script rows 1
// to rows.size(); the modem's later rows are no part of it.
struct Configuration {
    std::vector<ConfigValue> values; // in the order of Parameters()
    std::vector<ScriptRow> rows;
    SiteServer server; // no part of the modem
    SiteStation station; // no part of the modem
    std::optional<EchoMode> lineEcho; // [line] echo of a site file: its lines' echo; no part of the modem
    std::string labelProfileId; // [label] profile_id of a site file, 8 upper-case hex digits; empty: none
    bool keepSettings = false; // [firmware] keep_settings of a site file: the station's flashing keeps them
};

// What the image holds: every configured parameter (without the keys when withKeys is false)
// and all eight script rows.
Configuration ConfigurationOf(const tp_LORAMODEM &image, bool withKeys);

// A value as text ("OTAA", "26011234", "70B3D57ED0001234", "60", "true").
std::string ValueText(const ConfigValue &value);
// A value as TOML or JSON writes it: numbers and flags bare, the others quoted.
std::string TomlValue(const ConfigValue &value);
nlohmann::json JsonValue(const ConfigValue &value);

std::string RowKey(size_t row); // "scripts.row[1]" for the first row
std::string RowText(const ScriptRow &row); // "period_s=60 timeout_ms=100 ... payload=0103"
nlohmann::json RowJson(const ScriptRow &row);

// The configuration as one JSON object: sections as nested objects, the rows as scripts.row.
nlohmann::json ConfigurationJson(const Configuration &configuration);
// Puts one value at its name's place ("lorawan.pin" is json["lorawan"]["pin"]).
void PutJson(nlohmann::json &json, const ConfigValue &value);

// "lorawan.class must be one of A B C, not X": why text is refused for parameter (called name
// when given). A key's value is never repeated: a mistyped key is still mostly the key.
std::string RuleRefusal(const Parameter &parameter, const std::string &text, const std::string &name = {});

// "unknown parameter lorawan.clas; did you mean lorawan.class?": why name is no parameter;
// configured: only the parameters of a site's configuration are meant (set, files).
std::string UnknownParameter(const std::string &name, bool configured);

// EncodeValue for text a person typed (an argument, a file, a CSV field): numbers only in the
// forms of ReadNumberText.
bool EncodeInput(const ValueRule &rule, const std::string &text, bytes &data);

// One key where a file and a modem differ, with what a write needs to mend it.
struct Difference {
    std::string key;
    std::string modemText;
    std::string fileText;
    uint16_t item;
    bytes data;
    bool secret;
    nlohmann::json modemJson = {}; // the two values as JSON gives them (numbers as numbers)
    nlohmann::json fileJson = {};
};

// The keys of file whose value the image does not hold, in a safe order of writing: the
// settings, the script rows, the script switches, and the permanent MODBUS address last.
std::vector<Difference> Differences(const Configuration &file, const tp_LORAMODEM &image);

// A line for a difference, without the value of a key: "lorawan.pin: 1234 -> 4321".
std::string DifferenceLine(const Difference &difference);
nlohmann::json DifferenceJson(const Difference &difference);

// Sections in the order files show them, each a name and the nested object or table.
std::vector<std::string> SectionNames();
