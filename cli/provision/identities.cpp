/*
 * Reads the units file into Identity records, and merges one identity into a site configuration.
 * LoadIdentities drops a leading byte-order mark and maps the header's names onto kColumns through
 * ReadHeader. It then turns each non-blank line into an Identity with ReadIdentity. It refuses the
 * whole file through Refuse at the first malformed line, and at any dev_eui, name or serial
 * already seen on an earlier line. Parameter values are encoded by their parameter's rule and kept
 * sorted by parameter pointer, the same order WithIdentity leaves behind.
 */
#include "cli/provision/identities.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "cli/configfile.h"
#include "cli/provision/csvline.h"
#include "cli/provision/unitlabel.h"
#include "cli/errors.h"

namespace {

// Room for far more units than one batch holds.
constexpr off_t kMaxFileBytes = 64 << 20;

// Ties a header name to the parameter its field sets. name and serial have no parameter and are
// stored in Identity's own fields.
struct Column {
    const char *name;
    const char *parameter; // nullptr: the name
    bool required;
};

// The header may name these columns in any order; only the header's order decides which field is
// which. Only the first three must be present.
constexpr Column kColumns[] = {
    {"dev_eui", "lorawan.dev_eui", true},   {"app_key", "lorawan.app_key", true},
    {"nwk_key", "lorawan.nwk_key", true},   {"join_eui", "lorawan.join_eui", false},
    {"dev_addr", "lorawan.dev_addr", false}, {"name", nullptr, false},
    {"serial", nullptr, false},
};

// The network server names a device with these only.
bool IsDeviceName(const std::string &text)
{
    // Casting to unsigned char keeps isalnum defined for bytes above 127. Empty text would pass,
    // but ReadIdentity skips empty fields before calling this.
    return std::ranges::all_of(text, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// Marked noreturn, so the checks that call it need no return of their own.
[[noreturn]] void Refuse(const std::string &path, size_t line, const std::string &reason)
{
    throw UsageError(path + ":" + std::to_string(line) + ": " + reason);
}

// Which column each field of a line is.
std::vector<const Column *> ReadHeader(const std::string &path, const std::string &line)
{
    const std::string expected = std::string("the header must name the columns ") + kIdentityColumns;
    const auto names = SplitCsvLine(line);
    if (!names) Refuse(path, 1, expected);
    std::vector<const Column *> columns;
    for (const std::string &name : *names) {
        // Names must match exactly, so "Dev_EUI" or " dev_eui" counts as an unknown column.
        const auto column = std::ranges::find_if(kColumns, [&name](const Column &c) { return name == c.name; });
        if (column == std::end(kColumns)) Refuse(path, 1, "unknown column " + name + "; " + expected);
        // Columns are told apart by their address in kColumns, so a name repeated in the header is
        // caught here.
        if (std::ranges::count(columns, &*column) > 0) Refuse(path, 1, "column " + name + " is named twice");
        columns.push_back(&*column);
    }
    // Checks the required columns only after the whole header is read, so their order does not
    // matter.
    for (const Column &column : kColumns)
        if (column.required && std::ranges::count(columns, &column) == 0)
            Refuse(path, 1, std::string("no column ") + column.name + "; " + expected);
    return columns;
}

Identity ReadIdentity(const std::string &path, size_t number, const std::string &line,
                      const std::vector<const Column *> &columns)
{
    const auto fields = SplitCsvLine(line);
    if (!fields) Refuse(path, number, "a quote out of place");
    // Every line must have exactly as many fields as the header: a header with 4 names and a line
    // with 3 fields gives "3 fields, the header names 4".
    if (fields->size() != columns.size())
        Refuse(path, number, std::to_string(fields->size()) + " fields, the header names " +
                                 std::to_string(columns.size()));
    Identity identity;
    identity.line = number;
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string &text = (*fields)[i];
        // An empty optional field sets nothing at all, so the identity holds no value for it
        // rather than an empty one.
        if (text.empty() && columns[i]->required) Refuse(path, number, std::string(columns[i]->name) + " is empty");
        if (text.empty()) continue;
        // serial is matched by name first, because name and serial both lack a parameter. The null
        // check below then catches only name.
        if (std::string(columns[i]->name) == "serial") {
            if (!IsLabelSerial(text))
                Refuse(path, number, "serial may hold A-Z, 0-9, -, . and / only (what a label's code carries), not " + text);
            identity.serial = text;
            continue;
        }
        if (!columns[i]->parameter) {
            if (!IsDeviceName(text))
                Refuse(path, number, "name may hold letters, digits, - and _ only, not " + text);
            identity.name = text;
            continue;
        }
        const Parameter &parameter = *FindParameter(columns[i]->parameter);
        ConfigValue value{&parameter, {}};
        // The text is encoded under the parameter's rule into value.data. A refusal is worded by
        // RuleRefusal.
        if (!EncodeInput(parameter.rule, text, value.data))
            Refuse(path, number, RuleRefusal(parameter, text, columns[i]->name));
        identity.values.push_back(value);
    }
    // Sorts by parameter pointer, so the values come out in the same order whatever the header's
    // order was.
    std::ranges::sort(identity.values, {}, [](const ConfigValue &value) { return value.parameter; });
    // dev_eui is required and non-empty, so it is always present. Its text comes back through
    // ValueText, and that is the form the duplicate check compares.
    identity.devEui = IdentityText(identity, "lorawan.dev_eui");
    return identity;
}

} // namespace

std::vector<Identity> LoadIdentities(const std::string &path)
{
    std::string content = ReadInputFile(path, kMaxFileBytes);
    // Spreadsheets put a byte-order mark before the header.
    if (content.starts_with("\xEF\xBB\xBF")) content.erase(0, 3);
    std::istringstream text(content);
    std::string line;
    if (!std::getline(text, line)) Refuse(path, 1, std::string("no header; the columns are ") + kIdentityColumns);
    const std::vector<const Column *> columns = ReadHeader(path, line);
    std::vector<Identity> identities;
    std::map<std::string, size_t> lineOf;
    std::map<std::string, size_t> lineOfName; // the server names a device by it: two would clash
    std::map<std::string, size_t> lineOfSerial; // two labels with one serial would tell two units apart by nothing
    for (size_t number = 2; std::getline(text, line); ++number) {
        // getline splits only on \n, so a blank line in a CRLF file arrives as "\r".
        if (line.empty() || line == "\r") continue;
        Identity identity = ReadIdentity(path, number, line, columns);
        const auto [earlier, fresh] = lineOf.emplace(identity.devEui, number);
        if (!fresh)
            Refuse(path, number, "dev_eui " + identity.devEui + " is already on line " + std::to_string(earlier->second));
        // Empty names are not recorded, so any number of units may go without one.
        if (!identity.name.empty()) {
            const auto [named, freshName] = lineOfName.emplace(identity.name, number);
            if (!freshName)
                Refuse(path, number, "name " + identity.name + " is already on line " + std::to_string(named->second));
        }
        if (!identity.serial.empty()) {
            const auto [serialLine, freshSerial] = lineOfSerial.emplace(identity.serial, number);
            if (!freshSerial)
                Refuse(path, number, "serial " + identity.serial + " is already on line " + std::to_string(serialLine->second));
        }
        identities.push_back(std::move(identity));
    }
    return identities;
}

std::string NormalDevEui(const std::string &text)
{
    const Parameter &parameter = *FindParameter("lorawan.dev_eui");
    ConfigValue value{&parameter, {}};
    // When the text encodes as a DevEUI it is written back through ValueText; otherwise the input
    // is returned unchanged.
    return EncodeValue(parameter.rule, text, value.data) ? ValueText(value) : text;
}

std::string IdentityText(const Identity &identity, const std::string &parameter)
{
    // A linear search by parameter name that returns the first match.
    for (const ConfigValue &value : identity.values)
        if (value.parameter->name == parameter) return ValueText(value);
    return {};
}

Configuration WithIdentity(const Configuration &site, const Identity &identity)
{
    Configuration wanted = site;
    // Drops every site value whose parameter the identity sets. The identity's values are then
    // appended, so for those parameters the identity's value replaces the site's.
    std::erase_if(wanted.values, [&identity](const ConfigValue &value) {
        return std::ranges::count(identity.values, value.parameter, &ConfigValue::parameter) > 0;
    });
    wanted.values.insert(wanted.values.end(), identity.values.begin(), identity.values.end());
    // Restores the pointer order that ReadIdentity also uses.
    std::ranges::sort(wanted.values, {}, [](const ConfigValue &value) { return value.parameter; });
    return wanted;
}
