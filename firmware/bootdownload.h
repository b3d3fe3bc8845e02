#pragma once

#include <functional>
#include <optional>
#include <string>

#include "firmware/flashfile.h"
#include "link/bytes.h"

// The bootloader download: identification (0x49), start (0x50, "Done.."), then one frame per
// row ("Ok.."), each a raw exchange over the open link. Runs without a window: everything it
// shows goes out through DownloadEvents.

// What the download needs of the link (the kernel, through KernelBootLink).
class BootLink {
public:
    virtual ~BootLink() = default;
    virtual bool IsOpen() = 0;
    // Writes tx, then takes the answer; a non-empty answer is the exact text expected.
    virtual bool RawExchange(const bytes &tx, std::string &answer, bool noAnswer) = 0;
    virtual std::string LastError() = 0;
    virtual void SetLastError(const std::string &text) = 0;
};

// Where the download's texts go; any of them may be left empty.
struct DownloadEvents {
    StatusSink Status;                                          // status line
    std::function<void(const std::string &)> BootLoaderCaption; // identification label
    std::function<void(const std::string &)> ProgressCaption;   // progress label
    // Called before each row so the window can process its events; false stops the download
    // at once, before the link is touched again (the window is closing).
    std::function<bool()> BeforeRow;
};

enum class DownloadResult { Complete, BadRow, ExchangeFailed, Stopped };

// Every row is converted before anything is sent; a row that does not convert ends the
// download with nothing sent. A port closed between rows ends it with the link's last error
// set to "Port(device) closed", as the older text would only mislead.
DownloadResult DownloadFlashRows(BootLink &link, const FlashRows &rows, const DownloadEvents &events);

// The number (from 1) of the first row that cannot be sent, so that a file can be checked
// whole before any modem is touched; nullopt when every row can.
std::optional<size_t> FirstBadFlashRow(const FlashRows &rows);
