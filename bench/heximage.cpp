#include "bench/heximage.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr size_t kDataPerRecord = 16;
constexpr size_t kSegment = 64 * 1024; // what one extended linear address record covers
constexpr uint8_t kData = 0x00;
constexpr uint8_t kEndOfFile = 0x01;
constexpr uint8_t kExtendedLinearAddress = 0x04;

void AppendHexByte(std::string &text, uint8_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    text += digits[value >> 4];
    text += digits[value & 0x0F];
}

// Mark, count, offset, type, data, and the checksum that brings the sum of the bytes to zero.
std::string Record(uint16_t offset, uint8_t type, const uint8_t *data, size_t count)
{
    std::string text = ":";
    text.reserve(11 + 2 * count);
    uint8_t sum = 0;
    const auto add = [&](uint8_t value) {
        AppendHexByte(text, value);
        sum = uint8_t(sum + value);
    };
    add(uint8_t(count));
    add(uint8_t(offset >> 8));
    add(uint8_t(offset));
    add(type);
    for (size_t i = 0; i < count; ++i) add(data[i]);
    AppendHexByte(text, uint8_t(-sum));
    return text;
}

size_t RowsFor(size_t size)
{
    const size_t records = (size + kDataPerRecord - 1) / kDataPerRecord;
    const size_t segments = (size + kSegment - 1) / kSegment;
    return records + segments + 1;
}

} // namespace

FlashRows HexImageRows(uint32_t base, size_t size)
{
    std::mt19937 random(20240315); // the same image every run
    std::vector<uint8_t> image(size);
    for (uint8_t &value : image) value = uint8_t(random());

    FlashRows rows;
    rows.reserve(RowsFor(size));
    for (size_t at = 0; at < size; at += kDataPerRecord) {
        const uint32_t address = base + uint32_t(at);
        if (at % kSegment == 0) {
            const uint8_t upper[] = {uint8_t(address >> 24), uint8_t(address >> 16)};
            rows.push_back(Record(0, kExtendedLinearAddress, upper, sizeof upper));
        }
        const size_t count = std::min(kDataPerRecord, size - at);
        rows.push_back(Record(uint16_t(address), kData, image.data() + at, count));
    }
    rows.push_back(Record(0, kEndOfFile, nullptr, 0));
    return rows;
}

size_t LargestImageFor(size_t rowCount)
{
    size_t size = rowCount * kDataPerRecord;
    while (size > 0 && RowsFor(size) > rowCount) size -= kDataPerRecord;
    return size;
}

std::string HexFileText(const FlashRows &rows)
{
    std::string text;
    for (const std::string &row : rows) text += row + "\r\n";
    return text;
}
