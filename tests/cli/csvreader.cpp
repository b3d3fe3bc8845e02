/*
 * Reads CSV character by character, with one flag for being inside quotes and one for the current
 * field having been quoted. Fields close at commas and records close at LF or CRLF. Any quote out
 * of place, or text left over at the end, gives nullopt.
 */
#include "tests/cli/csvreader.h"

std::optional<std::vector<std::vector<std::string>>> ReadCsv(const std::string &text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the field so far was a quoted one
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote and a lone quote closes the field. A
            // comma or a line break there is kept as data.
            if (c != '"') field += c;
            else if (at + 1 < text.size() && text[at + 1] == '"') field += text[++at];
            else quoted = false;
            continue;
        }
        if (c == '"') {
            // A quote may open only an empty, not yet quoted field: `ab"` and `"a""b"` outside
            // quotes are refused.
            if (!field.empty() || wasQuoted) return std::nullopt;
            quoted = wasQuoted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
            wasQuoted = false;
        } else if (c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
            if (c == '\r') ++at;
            record.push_back(std::move(field));
            records.push_back(std::move(record));
            field.clear();
            record.clear();
            wasQuoted = false;
        } else {
            // Nothing may follow a closing quote but a comma or a line break.
            if (wasQuoted) return std::nullopt;
            field += c;
        }
    }
    // Text that ends mid-record is refused. An empty text gives zero records.
    if (quoted || !field.empty() || wasQuoted || !record.empty()) return std::nullopt;
    return records;
}
