/*
 * Reads an INI file line by line into one map keyed by "section/key", tracking the current section
 * as header lines pass. Trimmed and Unquoted shape each key and value. Lines that are neither a
 * section header nor hold an "=" are skipped.
 */
#include "netserver/inifile.h"

#include <fstream>

namespace {

std::string Trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Unquoted(const std::string &value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
    std::string text;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        // A backslash is dropped and the next character taken, unless that next character is the
        // closing quote: "a\" keeps its backslash and gives a\.
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        text += value[i];
    }
    return text;
}

} // namespace

std::map<std::string, std::string> ReadIniFile(const std::string &path)
{
    std::map<std::string, std::string> values;
    std::ifstream file(path);
    std::string section = "General";
    bool first = true;
    for (std::string line; std::getline(file, line);) {
        // Editors on other systems start a UTF-8 file with a byte-order mark.
        if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        first = false;
        line = Trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = Trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        // Only the first "=" splits the line, so a value may itself hold "=".
        values[section + "/" + Trimmed(line.substr(0, equals))] = Unquoted(Trimmed(line.substr(equals + 1)));
    }
    return values;
}
