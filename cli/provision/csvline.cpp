/*
 * Splits one line of CSV into its fields, and writes one field so that it reads back the same,
 * except that line breaks become blanks. SplitCsvLine walks the line once with a single index. At
 * each field it reads either a quoted run up to its closing quote, turning "" into ", or a plain
 * run up to the next comma.
 */
#include "cli/provision/csvline.h"

std::optional<std::vector<std::string>> SplitCsvLine(std::string line)
{
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Starts with one empty field, and each comma adds the next one. So an empty line gives one
    // empty field, and "a,,b" gives "a", "" and "b".
    std::vector<std::string> fields(1);
    size_t at = 0;
    // Uses <= so that a trailing comma still yields its empty last field: for "a," the index
    // reaches the size, the plain branch adds nothing, and the loop breaks.
    while (at <= line.size()) {
        std::string &field = fields.back();
        if (at < line.size() && line[at] == '"') {
            for (++at;; ++at) {
                // The line ends before the closing quote, as in "abc.
                if (at >= line.size()) return std::nullopt;
                if (line[at] != '"') field += line[at];
                else if (at + 1 < line.size() && line[at + 1] == '"') field += line[++at];
                else break;
            }
            ++at;
            // Only a comma or the end may follow the closing quote, so "a"b is refused.
            if (at < line.size() && line[at] != ',') return std::nullopt;
        } else {
            while (at < line.size() && line[at] != ',') {
                // A quote inside a plain field, as in a"b, is refused.
                if (line[at] == '"') return std::nullopt;
                field += line[at++];
            }
        }
        if (at == line.size()) break;
        ++at; // the comma
        fields.emplace_back();
    }
    return fields;
}

std::string CsvField(const std::string &text)
{
    std::string field;
    bool quote = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            field += ' ';
            continue;
        }
        quote = quote || c == ',' || c == '"';
        field += c;
        if (c == '"') field += '"';
    }
    return quote ? "\"" + field + "\"" : field;
}
