/*
 * Reads a TOML site configuration into a Configuration and writes one back. LoadConfiguration
 * reads the file through ReadInputFile with a size cap and parses it with toml++. It hands each
 * top-level table to a loader: the fixed sections netserver, line, label, station and firmware to
 * their own, any section SectionNames names to LoadSection, and its scripts.row to LoadRows. Every
 * refusal throws UsageError as "path:line: reason". ConfigurationToml emits values in section
 * order, then the script rows. ReplaceFile and WritePrivateFile write text through a temporary
 * file renamed over the target.
 */
#include "cli/configfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "cli/errors.h"
#include "device/hextext.h"
#include "netserver/mqtturl.h"
#include "netserver/serverapi.h"
#include "netserver/urls.h"

namespace {

// LoadRows refuses a file with more rows than this before loading any of them.
constexpr size_t kMaxRows = kScriptRows;
// Far above any configuration a person writes; a bigger file is no configuration.
constexpr off_t kMaxFileBytes = 1 << 20;
constexpr double kMaxJoinSeconds = 3600; // a join that takes longer is no station test


// The line comes from the node's source region in toml++, so messages read "site.toml:12: reason".
[[noreturn]] void Refuse(const std::string &path, const toml::node &node, const std::string &reason)
{
    throw UsageError(path + ":" + std::to_string(node.source().begin.line) + ": " + reason);
}

// The text a node gives the parameter's rule, or a refusal for a node of the wrong type.
std::string NodeText(const std::string &path, const std::string &key, const ValueRule &rule, const toml::node &node)
{
    // Refuse never returns, so no case falls through. An integer 5 gives "5", but 5.0 is refused
    // because value_exact does not convert. A flag gives "true" or "false" text for EncodeInput,
    // and every other kind needs a TOML string.
    switch (rule.kind) {
    case ValueKind::Integer:
    case ValueKind::Seconds:
        if (const auto number = node.value_exact<int64_t>()) return std::to_string(*number);
        Refuse(path, node, key + " must be an integer");
    case ValueKind::Flag:
        if (const auto flag = node.value_exact<bool>()) return *flag ? "true" : "false";
        Refuse(path, node, key + " must be true or false");
    default:
        if (const auto text = node.value_exact<std::string>()) return *text;
        Refuse(path, node, key + " must be a string");
    }
}

// EncodeInput turns the text into the bytes stored in value.data; when it refuses, RuleRefusal
// words the message.
ConfigValue LoadValue(const std::string &path, const Parameter &parameter, const toml::node &node)
{
    const std::string text = NodeText(path, parameter.name, parameter.rule, node);
    ConfigValue value{&parameter, {}};
    if (!EncodeInput(parameter.rule, text, value.data))
        Refuse(path, node, RuleRefusal(parameter, text));
    return value;
}

// A first pass refuses unknown keys, so a misspelt key is named even when every needed key is
// present. Each field, in kScriptFields order, must be present and be an integer from 0 to its
// max.
ScriptRow LoadRow(const std::string &path, const toml::node &node, size_t row)
{
    const std::string name = RowKey(row);
    const toml::table *table = node.as_table();
    if (!table) Refuse(path, node, name + " must be a table");
    for (const auto &[key, field] : *table) {
        bool known = key.str() == kScriptPayloadKey;
        for (const ScriptField &scriptField : kScriptFields) known = known || key.str() == scriptField.key;
        if (!known) Refuse(path, field, "unknown key " + name + "." + std::string(key.str()));
    }
    ScriptRow loaded;
    for (size_t field = 0; field < kScriptFieldCount; ++field) {
        const std::string key = name + "." + kScriptFields[field].key;
        const toml::node *value = table->get(kScriptFields[field].key);
        if (!value) Refuse(path, node, key + " is missing");
        const auto number = value->value_exact<int64_t>();
        if (!number) Refuse(path, *value, key + " must be an integer");
        if (*number < 0 || *number > kScriptFields[field].max)
            Refuse(path, *value, key + " must be from 0 to " + std::to_string(kScriptFields[field].max));
        loaded.fields[field] = static_cast<uint16_t>(*number);
    }
    const std::string key = name + "." + kScriptPayloadKey;
    const toml::node *payload = table->get(kScriptPayloadKey);
    if (!payload) Refuse(path, node, key + " is missing");
    const auto text = payload->value_exact<std::string>();
    if (!text) Refuse(path, *payload, key + " must be a string");
    // An unused row has no payload at all, which hex text cannot say.
    if (!text->empty() && !HexTextToBytes(*text, loaded.payload))
        Refuse(path, *payload, key + " must be hex bytes, not " + *text);
    // Field 2 is taken as the payload length, capped at kScriptPayloadBytes. A length of 4 needs
    // exactly 4 bytes such as "01020304", and a length of 0 needs "".
    const size_t length = std::min<size_t>(loaded.fields[2], kScriptPayloadBytes);
    if (loaded.payload.size() != length)
        Refuse(path, *payload, key + " has " + std::to_string(loaded.payload.size()) + " bytes, length says " +
                                   std::to_string(length));
    return loaded;
}

void LoadRows(const std::string &path, const toml::node &node, Configuration &configuration)
{
    const toml::array *rows = node.as_array();
    if (!rows) Refuse(path, node, "scripts.row must be [[scripts.row]] tables");
    if (rows->size() > kMaxRows) Refuse(path, node, "scripts.row: at most " + std::to_string(kMaxRows) + " rows");
    // Rows are appended in array order, with their 0-based index passed on for the key names in
    // messages.
    for (size_t row = 0; row < rows->size(); ++row) configuration.rows.push_back(LoadRow(path, (*rows)[row], row));
}

void LoadSection(const std::string &path, const std::string &section, const toml::table &table,
                 Configuration &configuration)
{
    for (const auto &[key, node] : table) {
        const std::string name = section + "." + std::string(key.str());
        // scripts.row holds the rows, not a parameter, so it is loaded apart from the parameter
        // keys.
        if (name == "scripts.row") {
            LoadRows(path, node, configuration);
            continue;
        }
        // Key K in section S is looked up as "S.K". A parameter not marked configured is refused
        // just like an unknown key.
        const Parameter *parameter = FindParameter(name);
        if (!parameter || !parameter->configured) Refuse(path, node, "unknown key " + name);
        // Values are appended as met; LoadConfiguration sorts them once all sections are read.
        configuration.values.push_back(LoadValue(path, *parameter, node));
    }
}

void LoadServerSection(const std::string &path, const toml::table &table, SiteServer &server)
{
    for (const auto &[key, node] : table) {
        const std::string name = "netserver." + std::string(key.str());
        // An integer from 1 up is stored as decimal text; 0, negatives and non-UUID strings are
        // refused.
        if (key.str() == "application_id") {
            // v3 numbers its applications, v4 gives them UUIDs; which one the server takes is
            // checked once its version is known.
            const auto number = node.value_exact<int64_t>();
            const auto text = node.value_exact<std::string>();
            if (number && *number >= 1) server.applicationId = std::to_string(*number);
            else if (text && IsUuid(*text)) server.applicationId = NormalUuid(*text); // the server answers in lower case
            else Refuse(path, node, name + " must be a positive integer (v3) or a UUID string (v4)");
        } else if (key.str() == "api") {
            const auto text = node.value_exact<std::string>();
            if (!text || !ParseNetApi(*text)) Refuse(path, node, name + " must be \"auto\", \"v3\" or \"v4\"");
            // The text is stored as written; ParseNetApi only checks it.
            server.api = *text;
        } else if (key.str() == "device_profile_id") {
            const auto text = node.value_exact<std::string>();
            if (!text || !IsUuid(*text))
                Refuse(path, node, name + " must be a UUID such as \"6b7e8f60-2b4c-4d3e-9f10-1a2b3c4d5e6f\"");
            server.deviceProfileId = NormalUuid(*text);
        } else if (key.str() == "mqtt") {
            MqttEndpoint endpoint;
            std::string why;
            const auto text = node.value_exact<std::string>();
            if (!text || !ParseMqttUrl(*text, endpoint, why))
                Refuse(path, node, name + " must be an MQTT URL such as \"mqtt://192.168.1.10:1883\"" +
                                       (why.empty() ? "" : ": " + why));
            // The URL text is stored, not the parsed endpoint; parsing here only checks it and
            // supplies why for the message.
            server.mqttUrl = *text;
        } else if (key.str() == "root_key") {
            const auto text = node.value_exact<std::string>();
            if (!text || (*text != "nwk_key" && *text != "app_key"))
                Refuse(path, node, name + " must be \"nwk_key\" or \"app_key\"");
            server.rootKey = *text;
        } else if (key.str() == "lorawan_version") {
            const auto text = node.value_exact<std::string>();
            if (!text || (*text != "1.0" && *text != "1.1")) Refuse(path, node, name + " must be \"1.0\" or \"1.1\"");
            server.lorawanVersion = *text;
        } else {
            Refuse(path, node, "unknown key " + name);
        }
    }
    // LoRaWAN 1.1 has two root keys, each checked in its own place: there is nothing to choose.
    if (server.lorawanVersion == "1.1" && server.rootKey != "nwk_key")
        throw UsageError(path + ": netserver.root_key = \"app_key\" is for LoRaWAN 1.0; with lorawan_version = "
                                "\"1.1\" the modem's nwk_key is the server's nwkKey and its app_key the appKey");
}

// [station]: what a production station does with each unit beyond its configuration.
void LoadStationSection(const std::string &path, const toml::table &table, SiteStation &station)
{
    for (const auto &[key, node] : table) {
        const std::string name = "station." + std::string(key.str());
        if (key.str() == "verify_join") {
            // value<double> also converts integers, so both 30 and 30.5 pass; 0, negatives and
            // anything above 3600 are refused.
            const std::optional<double> seconds = node.value<double>();
            if (!seconds || *seconds <= 0 || *seconds > kMaxJoinSeconds)
                Refuse(path, node, name + " must be a number of seconds above 0, at most " +
                                       std::to_string(static_cast<int>(kMaxJoinSeconds)));
            station.verifyJoinSeconds = *seconds;
        } else if (key.str() == "retest") {
            const std::optional<bool> retest = node.value_exact<bool>();
            if (!retest) Refuse(path, node, name + " must be true or false");
            station.retest = *retest;
        } else {
            Refuse(path, node, "unknown key " + name);
        }
    }
}

// [line]: how the site's lines carry the exchanges.
void LoadLineSection(const std::string &path, const toml::table &table, Configuration &configuration)
{
    for (const auto &[key, node] : table) {
        const std::string name = "line." + std::string(key.str());
        // echo is the only key. EchoModeNamed gives nullopt for unknown text, and a non-string
        // gives nullopt directly, so both share one refusal.
        if (key.str() != "echo") Refuse(path, node, "unknown key " + name);
        const auto text = node.value_exact<std::string>();
        const std::optional<EchoMode> mode = text ? EchoModeNamed(*text) : std::nullopt;
        if (!mode) Refuse(path, node, name + " must be \"auto\", \"on\" or \"off\"");
        configuration.lineEcho = mode;
    }
}

// A profile ID as a label takes it (8 upper-case hex digits), however its hex digits are
// written; empty when text is not 8 hex digits.
std::string NormalProfileId(const std::string &text)
{
    // "00a1b2c3" becomes "00A1B2C3", while 7 or 9 characters, or a "0x" prefix, give "". The
    // unsigned char parameters keep isxdigit and toupper defined for bytes above 127.
    if (text.size() != 8 || !std::ranges::all_of(text, [](unsigned char c) { return std::isxdigit(c); })) return {};
    std::string normal = text;
    std::ranges::transform(normal, normal.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return normal;
}

// [label]: what the units' labels carry besides the unit's own identity.
void LoadLabelSection(const std::string &path, const toml::table &table, Configuration &configuration)
{
    for (const auto &[key, node] : table) {
        const std::string name = "label." + std::string(key.str());
        if (key.str() != "profile_id") Refuse(path, node, "unknown key " + name);
        const auto text = node.value_exact<std::string>();
        // A non-string leaves the ID empty, so it gets the same refusal as a bad string.
        configuration.labelProfileId = text ? NormalProfileId(*text) : std::string();
        if (configuration.labelProfileId.empty())
            Refuse(path, node, name + " must be 8 hex digits, the vendor ID and the vendor's profile ID, such as \"00A1B2C3\"");
    }
}

// [firmware]: what the station's firmware step does besides the download.
void LoadFirmwareSection(const std::string &path, const toml::table &table, Configuration &configuration)
{
    for (const auto &[key, node] : table) {
        const std::string name = "firmware." + std::string(key.str());
        if (key.str() != "keep_settings") Refuse(path, node, "unknown key " + name);
        const auto flag = node.value_exact<bool>();
        if (!flag) Refuse(path, node, name + " must be true or false");
        configuration.keepSettings = *flag;
    }
}

} // namespace

// O_NONBLOCK lets a FIFO or device open without waiting, and fstat then refuses anything not a
// regular file. The buffer is sized from fstat; reads retry on EINTR and stop at end of file or
// error. resize(got) keeps only what was read if the file shrank, and data added after fstat is
// not read.
std::string ReadInputFile(const std::string &path, off_t maxBytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw UsageError(path + ": " + std::strerror(errno));
    struct stat status{};
    std::string text;
    std::string problem;
    if (::fstat(fd, &status) != 0) problem = std::strerror(errno);
    else if (!S_ISREG(status.st_mode)) problem = "not a regular file";
    else if (status.st_size > maxBytes) problem = "larger than " + std::to_string(maxBytes) + " bytes";
    else {
        text.resize(static_cast<size_t>(status.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    // The descriptor is closed before any throw, so a refusal does not leak it.
    if (!problem.empty()) throw UsageError(path + ": " + problem);
    return text;
}

Configuration LoadConfiguration(const std::string &path)
{
    toml::table document;
    try {
        document = toml::parse(ReadInputFile(path, kMaxFileBytes), path);
    } catch (const toml::parse_error &error) {
        const std::string reason(error.description());
        if (error.source().begin.line == 0) throw UsageError(path + ": " + reason);
        throw UsageError(path + ":" + std::to_string(error.source().begin.line) + ": " + reason);
    }
    Configuration configuration;
    for (const auto &[key, node] : document) {
        const std::string section(key.str());
        const bool known =
            section == "netserver" || section == "line" || section == "station" || section == "label" ||
            section == "firmware" || std::ranges::count(SectionNames(), section) > 0;
        if (!known) Refuse(path, node, "unknown key " + section);
        const toml::table *table = node.as_table();
        if (!table) Refuse(path, node, section + " must be a section");
        if (section == "netserver") LoadServerSection(path, *table, configuration.server);
        else if (section == "line") LoadLineSection(path, *table, configuration);
        else if (section == "label") LoadLabelSection(path, *table, configuration);
        else if (section == "station") LoadStationSection(path, *table, configuration.station);
        else if (section == "firmware") LoadFirmwareSection(path, *table, configuration);
        else LoadSection(path, section, *table, configuration);
    }
    // Values are ordered by the address of their Parameter entry, so equal sets of settings sort
    // the same whatever order their keys appeared in.
    std::ranges::sort(configuration.values, {}, [](const ConfigValue &value) { return value.parameter; });
    return configuration;
}

std::string ConfigurationToml(const Configuration &configuration)
{
    // Sections follow SectionNames order, and each value gets its parameter's about text as a
    // comment line.
    std::string text = "# Modem configuration for lora-modem: lora-modem diff FILE, lora-modem apply FILE.\n";
    for (const std::string &section : SectionNames()) {
        std::string lines;
        for (const ConfigValue &value : configuration.values) {
            const std::string name = value.parameter->name;
            if (!name.starts_with(section + ".")) continue;
            lines += "# " + std::string(value.parameter->about) + "\n";
            // "S.K" is written as "K = ..." under [S], the form LoadSection reads back.
            lines += name.substr(section.size() + 1) + " = " + TomlValue(value) + "\n";
        }
        // A section with no values is left out, except scripts, whose header is written even when
        // no value lines follow.
        if (!lines.empty() || section == "scripts") text += "\n[" + section + "]\n" + lines;
    }
    for (size_t row = 0; row < configuration.rows.size(); ++row) {
        // Comments number rows from 1, so the row at index 0 is labelled "# row 1".
        text += "\n# row " + std::to_string(row + 1) + "\n[[scripts.row]]\n";
        // The first row explains the fields; the others would only repeat it.
        const auto about = [row](const char *what) { return row == 0 ? std::string(" # ") + what : std::string(); };
        for (size_t field = 0; field < kScriptFieldCount; ++field)
            text += std::string(kScriptFields[field].key) + " = " +
                    std::to_string(configuration.rows[row].fields[field]) + about(kScriptFields[field].about) + "\n";
        std::string payload;
        // Hex with no separator; an empty payload writes "", which LoadRow reads back as no bytes
        // for a length of 0.
        BytesToHexText(payload, configuration.rows[row].payload, configuration.rows[row].payload.size(), "");
        text += std::string(kScriptPayloadKey) + " = \"" + payload + "\"" + about("bytes sent, in hex") + "\n";
    }
    return text;
}

// The temporary file sits beside path, so rename replaces the target in one step on the same file
// system and readers see either the old or the new file. fchmod sets the final mode before the
// rename, and fsync pushes the data to disk before it. Every failure removes the temporary file
// and throws CommandFailed.
void ReplaceFile(const std::string &path, const std::string &text, mode_t mode)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // created 0600
    if (fd < 0) throw CommandFailed(path + ": " + std::strerror(errno));
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw CommandFailed(path + ": " + std::strerror(error));
    };
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        written += static_cast<size_t>(n);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) fail(errno);
    // close can report a write error held back until then, so its result is checked and the
    // temporary file removed.
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        throw CommandFailed(path + ": " + std::strerror(errno));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // errno is saved first because unlink may change it.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw CommandFailed(path + ": " + std::strerror(error));
    }
}

// Mode 0600: only the owner can read or write the file.
void WritePrivateFile(const std::string &path, const std::string &text)
{
    ReplaceFile(path, text, S_IRUSR | S_IWUSR);
}
