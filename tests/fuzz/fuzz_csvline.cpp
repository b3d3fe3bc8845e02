// Lines of the provisioning files (UNITS.csv and the report) as a person or a cut-short write may
// leave them. Each line read is written again field by field and must read as the same fields;
// and the input's NUL-separated parts, written as one line, must read back as those parts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/provision/csvline.h"
#include "tests/fuzz/require.h"

namespace {

using Fields = std::vector<std::string>;

std::string Joined(const Fields &fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + CsvField(fields[i]);
    return line;
}

// What a field reads back as once written: a record keeps to one line, so breaks become blanks.
Fields Written(Fields fields)
{
    for (std::string &field : fields) std::ranges::replace_if(field, [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return fields;
}

Fields SplitAt(const std::string &text, char separator)
{
    Fields parts(1);
    for (char c : text) {
        if (c == separator) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

void CheckReadLine(const std::string &line)
{
    const auto fields = SplitCsvLine(line);
    std::string bare = line;
    if (!bare.empty() && bare.back() == '\r') bare.pop_back();
    if (bare.find('"') == std::string::npos) {
        Require(fields.has_value(), "a line without quotes reads");
        Require(*fields == SplitAt(bare, ','), "a line without quotes has the fields between its commas");
    }
    if (!fields) return;
    Require(!fields->empty(), "a line read has a field");
    const std::string again = Joined(*fields);
    const auto back = SplitCsvLine(again);
    Require(back.has_value(), "fields written again read");
    Require(*back == Written(*fields), "fields written again read as the same fields");
}

void CheckWrittenLine(const std::string &text)
{
    const Fields fields = SplitAt(text, '\0');
    const std::string line = Joined(fields);
    Require(line.find_first_of("\r\n") == std::string::npos, "a record is written as one line");
    const auto back = SplitCsvLine(line);
    Require(back.has_value(), "a written line reads");
    Require(*back == Written(fields), "a written line reads as the fields it was written from");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (const std::string &line : SplitAt(text, '\n')) CheckReadLine(line);
    CheckWrittenLine(text);
    return 0;
}
