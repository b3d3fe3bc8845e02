#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/statussink.h"

// Firmware image files: Intel HEX text (one record per line) and the binary TypedFlashFile
// (".xeh") of 48-byte records. Rows are carried as text; nothing here interprets them.

// One row per HEX line or .xeh record, in file order, empty rows and duplicates kept.
using FlashRows = std::vector<std::string>;

// One record of a TypedFlashFile: text length, then the text and filler up to 47 bytes.
struct FlashRecord {
    uint8_t Length;
    char Text[47];
};
static_assert(sizeof(FlashRecord) == 48);

constexpr size_t kMaxFlashRowLength = 44;  // ":" plus 43 characters: the 4-digit prefix fills the rest
constexpr size_t kMaxFlashRowCount = 65536; // prefixes 0000 to FFFF

// Only regular files are read, and none larger than these bounds: a device, a FIFO or a larger
// file counts as a file that cannot be read, and is refused before any byte is taken. No valid
// .xeh is larger; a HEX image of 8 MiB is far beyond any modem's flash and would take over an
// hour to send at 19200 baud.
constexpr size_t kMaxTypedFlashFileSize = kMaxFlashRowCount * sizeof(FlashRecord);
constexpr size_t kMaxHexFlashFileSize = size_t{8} << 20;

// Name of the .xeh twin: the extension of the file name replaced by ".xeh", appended when none.
std::string TypedFlashFileName(const std::string &hexFileName);

// Writes the .xeh twin of an Intel HEX file in the same folder. False without a message when
// the HEX file does not exist; otherwise every failure is reported to status. An existing .xeh
// is replaced only by a complete new one.
bool CreateTypedFlashFile(const std::string &hexFileName, const StatusSink &status);
// The same, written to xehFileName.
bool CreateTypedFlashFile(const std::string &hexFileName, const std::string &xehFileName, const StatusSink &status);

// True when every row fits a record and the rows fit the 4-digit record count.
bool RowsFitTypedFlashFile(const FlashRows &rows);

// Appends the rows held in a .xeh file. False without a message when the file does not exist.
bool ReadTypedFlashFile(const std::string &fileName, FlashRows &rows, const StatusSink &status);

// Appends the rows of a firmware file: a .xeh file when the extension is exactly ".xeh",
// else HEX text. On false the reason has been reported to status.
bool LoadFlashRows(const std::string &fileName, FlashRows &rows, const StatusSink &status);
