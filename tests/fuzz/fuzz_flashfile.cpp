// Firmware files with any contents, read both as a .xeh file and as HEX text; then rows made
// from the input are written as a HEX file, converted to .xeh and read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/flashfile.h"
#include "tests/fuzz/require.h"
#include "tests/fuzz/runfolder.h"

namespace {

bool HasLineBreak(const std::string &row)
{
    return row.find_first_of("\r\n") != std::string::npos;
}

void CheckTypedFile(const std::string &content)
{
    const std::string path = Folder().Write("input.xeh", content);
    FlashRows rows;
    const bool read = LoadFlashRows(path, rows, nullptr);
    bool wellFormed = content.size() % sizeof(FlashRecord) == 0;
    for (size_t offset = 0; wellFormed && offset < content.size(); offset += sizeof(FlashRecord))
        wellFormed = static_cast<uint8_t>(content[offset]) <= sizeof(FlashRecord::Text);
    Require(read == wellFormed, "a .xeh file reads exactly when it is whole records of valid length");
    if (!read) return;
    Require(rows.size() == content.size() / sizeof(FlashRecord), "one row per record");
    for (const std::string &row : rows)
        Require(row.starts_with(':') && row.size() <= kMaxFlashRowLength, "a row read starts with its mark and fits");
}

void CheckHexText(const std::string &content)
{
    FlashRows rows;
    Require(LoadFlashRows(Folder().Write("input.hex", content), rows, nullptr), "an existing text file reads");
    size_t characters = 0;
    for (const std::string &row : rows) {
        Require(!HasLineBreak(row), "a row holds no line break");
        characters += row.size();
    }
    Require(characters <= content.size(), "rows hold no more than the file");
}

// Rows are the input's lines without carriage returns, cut to the longest row a record holds.
FlashRows RowsFrom(const std::string &content)
{
    FlashRows rows(1);
    for (char c : content) {
        if (c == '\n')
            rows.emplace_back();
        else if (c != '\r' && rows.back().size() < kMaxFlashRowLength)
            rows.back() += c;
    }
    return rows;
}

void CheckRoundTrip(const std::string &content)
{
    const FlashRows rows = RowsFrom(content);
    if (rows.size() > kMaxFlashRowCount) return;
    std::string text;
    for (const std::string &row : rows) text += row + "\n";
    const std::string hexPath = Folder().Write("rows.hex", text);
    Require(CreateTypedFlashFile(hexPath, nullptr), "rows that fit convert");

    FlashRows back;
    Require(ReadTypedFlashFile(TypedFlashFileName(hexPath), back, nullptr), "a converted file reads");
    // The record mark is not stored: each row comes back with ":" in its first place.
    FlashRows expected;
    for (const std::string &row : rows) expected.push_back(":" + (row.empty() ? std::string() : row.substr(1)));
    Require(back == expected, "a converted file reads back as the rows it was made from");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string content(reinterpret_cast<const char *>(data), size);
    CheckTypedFile(content);
    CheckHexText(content);
    CheckRoundTrip(content);
    return 0;
}
