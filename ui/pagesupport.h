#pragma once

#include <QString>

#include "link/bytes.h"

class QPlainTextEdit;

// Small pieces every page shares.

// The port listener's period while echo mode is off.
constexpr int kListenPlainIntervalMs = 500;

// A page operation may talk to the device only over an open, idle link.
bool LinkReady();

// Holds the kernel's Busy flag for one page operation and clears it on every way out.
class BusyGuard {
public:
    BusyGuard();
    ~BusyGuard();
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;
};

// The kernel's last failure text, for the status line.
QString LastErrorText();

// Bytes as upper-case hex pairs separated by one blank.
QString HexText(const bytes &data);

// Lists that grow while the user watches get each new line at the top.
void InsertLineAtTop(QPlainTextEdit *output, const QString &line);
