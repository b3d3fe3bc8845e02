// A configuration file with any contents, read through to the checked configuration. A file
// that is read must hold only what a configuration may, and the file the program writes for that
// configuration must read back as the same values and rows, and write as the same text.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/configfile.h"
#include "cli/errors.h"
#include "tests/fuzz/require.h"
#include "tests/fuzz/runfolder.h"

namespace {

// A refusal tells which file, and a line in it when it names one: "FILE: reason", "FILE:LINE: reason".
bool NamesFile(const std::string &refusal, const std::string &path)
{
    if (!refusal.starts_with(path + ":")) return false;
    const std::string rest = refusal.substr(path.size() + 1);
    if (rest.starts_with(" ")) return true;
    const size_t digits = rest.find_first_not_of("0123456789");
    return digits > 0 && digits != std::string::npos && rest.compare(digits, 2, ": ") == 0 && rest[0] != '0';
}

void CheckConfiguration(const Configuration &configuration)
{
    Require(std::ranges::is_sorted(configuration.values, {}, &ConfigValue::parameter), "values are in parameter order");
    Require(std::ranges::adjacent_find(configuration.values, {}, &ConfigValue::parameter) == configuration.values.end(),
            "no parameter is given twice");
    for (const ConfigValue &value : configuration.values) {
        Require(value.parameter->configured, "only configured parameters are read");
        Require(value.data.size() == value.parameter->rule.size, "a value takes its item's bytes");
    }
    Require(configuration.rows.size() <= kScriptRows, "no more rows than the modem has");
    for (const ScriptRow &row : configuration.rows)
        Require(row.payload.size() == std::min<size_t>(row.fields[2], kScriptPayloadBytes), "a payload is as long as its row says");
    const std::string &application = configuration.server.applicationId;
    Require(application.empty() || (application.find_first_not_of("0123456789") == std::string::npos && application[0] != '0'),
            "an application ID is a positive decimal number");
    Require(configuration.server.deviceProfileId.empty() || configuration.server.deviceProfileId.size() == 36,
            "a device profile ID is a UUID");
}

bool SameValues(const Configuration &a, const Configuration &b)
{
    return std::ranges::equal(a.values, b.values, [](const ConfigValue &x, const ConfigValue &y) {
        return x.parameter == y.parameter && x.data == y.data;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = Folder().Write("site.toml", std::string(reinterpret_cast<const char *>(data), size));
    Configuration configuration;
    try {
        configuration = LoadConfiguration(path);
    } catch (const UsageError &refusal) {
        Require(NamesFile(refusal.what(), path), "a refusal names the file and the line");
        return 0;
    }
    CheckConfiguration(configuration);

    const std::string written = ConfigurationToml(configuration);
    const std::string again = Folder().Write("again.toml", written);
    Configuration back;
    try {
        back = LoadConfiguration(again);
    } catch (const UsageError &refusal) {
        std::fprintf(stderr, "%s\n", refusal.what());
        Require(false, "a configuration written reads");
    }
    Require(SameValues(back, configuration), "a configuration written reads as the same values");
    Require(back.rows == configuration.rows, "a configuration written reads as the same rows");
    Require(ConfigurationToml(back) == written, "a configuration read back writes as the same text");
    return 0;
}
