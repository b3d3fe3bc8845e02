// The bootloader: identification, start, then one Intel HEX record per frame, programmed into
// the image that BootImage shows.
#include <numeric>
#include <utility>

#include "emulator/itemmap.h"

#include "emulator/modememulator.h"

namespace emu {

constexpr uint8_t kIdentify = 0x49;
constexpr uint8_t kStart = 0x50;
constexpr uint8_t kRecordMark = 0x3A;
constexpr uint8_t kData = 0x00;
constexpr uint8_t kEndOfFile = 0x01;
constexpr uint8_t kExtendedSegmentAddress = 0x02;
constexpr uint8_t kExtendedLinearAddress = 0x04;
constexpr uint8_t kLastRecordType = 0x05;

// Data bytes each record type carries, by type; -1: any number (data records).
constexpr int kTypeCounts[kLastRecordType + 1] = {-1, 0, 2, 4, 2, 4};

static bytes Text(const std::string &text) { return bytes(text.begin(), text.end()); }

// Mark, count, offset (2), type, count data bytes, checksum; count to checksum add up to 0.
static bool ValidRecord(const bytes &frame)
{
    return frame.size() >= 6 && frame.size() == size_t(frame[1]) + 6 && frame[4] <= kLastRecordType &&
           (kTypeCounts[frame[4]] < 0 || kTypeCounts[frame[4]] == frame[1]) &&
           uint8_t(std::accumulate(frame.begin() + 1, frame.end(), 0u)) == 0;
}

void ModemEmulator::BeginBootloader()
{
    bootloader_ = true;
    bootStarted_ = false;
    bootImage_.clear();
    bootBase_ = 0;
    bootSegmented_ = false;
}

// Start address records (03, 05) and the end-of-file record program nothing.
void ModemEmulator::Program(const bytes &record)
{
    const uint32_t offset = uint32_t(record[2]) << 8 | record[3];
    const uint32_t word = record[1] == 2 ? uint32_t(record[5]) << 8 | record[6] : 0; // of an address record
    switch (record[4]) {
    case kData:
        for (uint32_t i = 0; i < record[1]; ++i) {
            // A segment's offsets wrap within its 64 KiB, and it reaches 1 MiB at most;
            // linear addresses run on across 64 KiB.
            const uint32_t address =
                bootSegmented_ ? (bootBase_ + ((offset + i) & 0xFFFF)) & 0xFFFFF : bootBase_ + offset + i;
            bootImage_[address] = record[5 + i];
        }
        break;
    case kExtendedSegmentAddress:
        bootBase_ = word << 4;
        bootSegmented_ = true;
        break;
    case kExtendedLinearAddress:
        bootBase_ = word << 16;
        bootSegmented_ = false;
        break;
    }
}

void ModemEmulator::StartNewFirmware()
{
    if (factoryResetOnDownload_) {
        const bytes about = items_.at(4);
        items_ = DefaultItems();
        items_[4] = about;
    }
    if (refuseAfterDownload_) refused_ = std::exchange(refuseAfterDownload_, std::nullopt);
    Restart();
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
    Program(frame);
    delayMs = rowProgrammingMs_;
    if (frame[4] == kEndOfFile) StartNewFirmware();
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
