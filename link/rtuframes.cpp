#include "link/rtuframes.h"

#include "link/protocol.h"

namespace {

constexpr size_t kFixedFrame = 8;     // address, function, four bytes, CRC
constexpr size_t kExceptionFrame = 5; // address, function | 0x80, code, CRC
constexpr size_t kCountedOverhead = 5; // address, function, byte count, CRC

// Whether a frame of length bytes at the start of data fits its function code.
bool LengthFits(const bytes &data, size_t length)
{
    const uint8_t function = data[1];
    if (function & 0x80) return length == kExceptionFrame;
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4: // request: start and count; answer: byte count and the data
        return length == kFixedFrame || length == kCountedOverhead + data[2];
    case 5:
    case 6: // request and answer alike
        return length == kFixedFrame;
    case 15:
    case 16: // request: start, count, byte count and the data; answer: start and count
        return length == kFixedFrame || (data.size() > 6 && length == kFixedFrame + 1 + data[6]);
    case kModbusFunction: // the modem's tunnel: the packet's Length byte
        return data.size() > 4 && data[2] == kPacketHeader && length == 4u + data[4];
    default: return false;
    }
}

} // namespace

size_t LeadingFrameLength(const bytes &data)
{
    for (size_t length = kExceptionFrame; length <= data.size() && length <= kMaxAnswerFrame; ++length) {
        if (!LengthFits(data, length)) continue;
        const bytes frame(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
        if (ModbusCrcHolds(frame)) return length;
    }
    return 0;
}

std::vector<bytes> SplitBurst(const bytes &burst)
{
    std::vector<bytes> frames;
    bytes rest = burst;
    while (!rest.empty()) {
        const size_t length = LeadingFrameLength(rest);
        if (length == 0 || length == rest.size()) break;
        frames.emplace_back(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length));
        rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length));
    }
    if (!rest.empty()) frames.push_back(std::move(rest));
    return frames;
}
