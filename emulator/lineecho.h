#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "link/bytes.h"

namespace emu {

// What a half-duplex two-wire adapter hands back of what the host sends: every byte as it is
// sent, the first ones of a burst lost while the line turns round, or the burst's last one
// spoilt as the line turns back. These are the shapes that users of two-wire adapters report
// in the public trackers of MODBUS master libraries (whole echo, partial echo, spoilt last
// byte) and that Linux's RS-485 documentation describes for a receiver left enabled while
// sending (SER_RS485_RX_DURING_TX), not shapes our kernel was written against.
struct EchoKind {
    enum Kind { None, Whole, Partial, SpoiltLast } kind = None;
    size_t lost = 2; // Partial: bytes lost at the start of every burst (1 to 3)
};

// "whole", "partial" (two bytes lost), "partial:N", "spoilt-last"; nullopt for any other text.
std::optional<EchoKind> EchoKindNamed(const std::string &name);

// The echo of one burst of host bytes, shaped as the kind has it. Not thread-safe.
class LineEcho {
public:
    void Set(EchoKind kind);
    // What goes back at once of bytes just received; burstStart: the line was quiet before them.
    bytes Received(const bytes &data, bool burstStart);
    // What goes back when the host has stopped sending (a byte held back to be spoilt).
    bytes BurstEnded();

private:
    EchoKind kind_;
    size_t toLose_ = 0;
    std::optional<uint8_t> held_; // SpoiltLast: the burst's latest byte, spoilt if it stays the last
};

} // namespace emu
