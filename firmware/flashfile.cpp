#include "firmware/flashfile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "firmware/fileio.h"
#include "link/bytes.h"

namespace {

constexpr size_t kMaxRecordText = sizeof(FlashRecord::Text);
constexpr size_t kPrefixLength = 4;

void Report(const StatusSink &status, const std::string &text)
{
    if (status) status(text);
}

bool Exists(const std::string &path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Position of the extension's dot inside the last path component, or npos.
size_t ExtensionDot(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < nameStart ? std::string::npos : dot;
}

// Lines end with LF, CR LF or CR; a break at the very end adds no empty row.
void SplitLines(const std::string &text, FlashRows &rows)
{
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        rows.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) rows.push_back(text.substr(start));
}

bool ReadTextLines(const std::string &fileName, FlashRows &rows)
{
    std::string text;
    if (!ReadWholeFile(fileName, text, kMaxHexFlashFileSize)) return false;
    SplitLines(text, rows);
    return true;
}

} // namespace

bool RowsFitTypedFlashFile(const FlashRows &rows)
{
    if (rows.size() > kMaxFlashRowCount) return false;
    for (const std::string &row : rows)
        if (row.size() > kMaxFlashRowLength) return false;
    return true;
}

namespace {

// Record k carries the number of records after it, then the row without its record mark.
bytes EncodeRecords(const FlashRows &rows)
{
    bytes image(rows.size() * sizeof(FlashRecord), 0);
    for (size_t k = 0; k < rows.size(); ++k) {
        char prefix[kPrefixLength + 1];
        std::snprintf(prefix, sizeof prefix, "%04X", static_cast<unsigned>(rows.size() - 1 - k));
        const std::string text = prefix + (rows[k].empty() ? std::string() : rows[k].substr(1));
        FlashRecord record{}; // zero filler
        record.Length = static_cast<uint8_t>(text.size());
        std::memcpy(record.Text, text.data(), text.size());
        std::memcpy(image.data() + k * sizeof(FlashRecord), &record, sizeof(FlashRecord));
    }
    return image;
}

// The row held in the record at offset; false for a partial record or a length beyond 47.
bool DecodeRecord(const std::string &image, size_t offset, std::string &row)
{
    if (image.size() - offset < sizeof(FlashRecord)) return false;
    FlashRecord record;
    std::memcpy(&record, image.data() + offset, sizeof(FlashRecord));
    if (record.Length > kMaxRecordText) return false;
    // Rows come in file order; the prefix is not needed for that and is not checked.
    const std::string text(record.Text, record.Length);
    row = ":" + (text.size() > kPrefixLength ? text.substr(kPrefixLength) : std::string());
    return true;
}

} // namespace

std::string TypedFlashFileName(const std::string &hexFileName)
{
    const size_t dot = ExtensionDot(hexFileName);
    return (dot == std::string::npos ? hexFileName : hexFileName.substr(0, dot)) + ".xeh";
}

bool CreateTypedFlashFile(const std::string &hexFileName, const StatusSink &status)
{
    return CreateTypedFlashFile(hexFileName, TypedFlashFileName(hexFileName), status);
}

bool CreateTypedFlashFile(const std::string &hexFileName, const std::string &xehFileName, const StatusSink &status)
{
    if (!Exists(hexFileName)) return false;
    FlashRows rows;
    if (!ReadTextLines(hexFileName, rows)) {
        Report(status, "FlashFile reading error");
        return false;
    }
    // A row that does not fit is refused before anything is written: no record is cut short.
    if (!RowsFitTypedFlashFile(rows) || !ReplaceFileAtomically(xehFileName, EncodeRecords(rows))) {
        Report(status, "Create FlashFile error");
        return false;
    }
    return true;
}

bool ReadTypedFlashFile(const std::string &fileName, FlashRows &rows, const StatusSink &status)
{
    if (!Exists(fileName)) return false;
    std::string image;
    bool ok = ReadWholeFile(fileName, image, kMaxTypedFlashFileSize);
    for (size_t offset = 0; ok && offset < image.size(); offset += sizeof(FlashRecord)) {
        std::string row;
        ok = DecodeRecord(image, offset, row);
        if (ok) rows.push_back(std::move(row));
    }
    if (!ok) Report(status, "Reading TypedFlashFile error");
    return ok;
}

bool LoadFlashRows(const std::string &fileName, FlashRows &rows, const StatusSink &status)
{
    const size_t dot = ExtensionDot(fileName);
    if (dot != std::string::npos && fileName.compare(dot, std::string::npos, ".xeh") == 0)
        return ReadTypedFlashFile(fileName, rows, status);
    if (!ReadTextLines(fileName, rows)) {
        Report(status, "HexFlashFile reading error");
        return false;
    }
    return true;
}
