// The bootloader: identification, start, then one Intel HEX record per frame.
#include <numeric>

#include "emulator/modememulator.h"

namespace emu {

constexpr uint8_t kIdentify = 0x49;
constexpr uint8_t kStart = 0x50;
constexpr uint8_t kRecordMark = 0x3A;
constexpr uint8_t kEndOfFile = 0x01;
constexpr uint8_t kLastRecordType = 0x05;

static bytes Text(const std::string &text) { return bytes(text.begin(), text.end()); }

// Mark, count, offset (2), type, count data bytes, checksum; count to checksum add up to 0.
static bool ValidRecord(const bytes &frame)
{
    return frame.size() >= 6 && frame.size() == size_t(frame[1]) + 6 && frame[4] <= kLastRecordType &&
           uint8_t(std::accumulate(frame.begin() + 1, frame.end(), 0u)) == 0;
}

bytes ModemEmulator::BootloaderText(const bytes &frame, int &delayMs)
{
    delayMs = 0;
    if (frame.size() == 1 && frame[0] == kIdentify) return Text(bootVersion_);
    if (frame.size() == 1 && frame[0] == kStart) {
        bootStarted_ = true;
        return Text("Done..");
    }
    if (frame[0] != kRecordMark) return {}; // not a bootloader command: ignored
    if (!bootStarted_ || !ValidRecord(frame)) return Text("Err.");
    bootRows_.push_back(frame);
    delayMs = rowProgrammingMs_;
    if (frame[4] == kEndOfFile) Restart(); // the new firmware starts
    return Text("Ok..");
}

void ModemEmulator::HandleBootloader(const bytes &frame)
{
    int delayMs;
    bytes text;
    {
        std::lock_guard lock(mutex_);
        text = BootloaderText(frame, delayMs);
    }
    if (text.empty()) return;
    Deliver(text, NextFault(), delayMs);
}

} // namespace emu
