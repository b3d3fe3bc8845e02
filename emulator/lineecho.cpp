/*
 * Shapes the echo a two-wire adapter returns. For Partial, Received drops the first bytes of a
 * burst. For SpoiltLast, it holds back the latest byte in held_ until more data shows it was not
 * the last, or BurstEnded sends it back inverted. Set clears the pending loss count and the held
 * byte, so a kind change starts fresh. The caller passes burstStart true on the first chunk after
 * a quiet line and calls BurstEnded once the line goes quiet.
 */
#include "emulator/lineecho.h"

#include <algorithm>

namespace emu {

std::optional<EchoKind> EchoKindNamed(const std::string &name)
{
    if (name == "whole") return EchoKind{EchoKind::Whole};
    if (name == "spoilt-last") return EchoKind{EchoKind::SpoiltLast};
    if (name == "partial") return EchoKind{EchoKind::Partial};
    const std::string prefix = "partial:";
    if (name.size() == prefix.size() + 1 && name.compare(0, prefix.size(), prefix) == 0 && name.back() >= '1' &&
        name.back() <= '3')
        return EchoKind{EchoKind::Partial, size_t(name.back() - '0')};
    return std::nullopt;
}

void LineEcho::Set(EchoKind kind)
{
    kind_ = kind;
    toLose_ = 0;
    held_.reset();
}

bytes LineEcho::Received(const bytes &data, bool burstStart)
{
    if (kind_.kind == EchoKind::None || data.empty()) return {};
    auto first = data.begin();
    if (kind_.kind == EchoKind::Partial) {
        // The count is reset only at a burst's start, so a loss can span chunks: with 3 lost,
        // chunks of 2 and 5 bytes lose all of the first and one of the second.
        if (burstStart) toLose_ = kind_.lost;
        const size_t lost = std::min(toLose_, data.size());
        toLose_ -= lost;
        first += static_cast<std::ptrdiff_t>(lost);
    }
    bytes echo;
    // The held byte goes out unspoilt, ahead of the new bytes.
    if (held_) echo.push_back(*held_); // more came: it was not the last
    echo.insert(echo.end(), first, data.end());
    held_.reset();
    if (kind_.kind == EchoKind::SpoiltLast) {
        // echo cannot be empty here, since SpoiltLast drops nothing and data is not empty.
        held_ = echo.back();
        echo.pop_back();
    }
    return echo;
}

bytes LineEcho::BurstEnded()
{
    if (!held_) return {};
    // XOR with 0xFF flips every bit: a held 0x0A comes back as 0xF5.
    const bytes echo{static_cast<uint8_t>(*held_ ^ 0xFF)};
    held_.reset();
    return echo;
}

} // namespace emu
