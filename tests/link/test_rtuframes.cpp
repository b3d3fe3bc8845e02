// Where the port listener cuts a burst of line traffic into MODBUS RTU frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/protocol.h"
#include "link/rtuframes.h"

namespace {

// Concatenates the parts in order into one burst.
bytes Join(std::vector<bytes> parts)
{
    bytes all;
    for (const bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const bytes kReadRequest = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
const bytes kReadAnswer = {0x01, 0x03, 0x14, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                           0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x57, 0x17};
// The read request with its last CRC byte changed, so its CRC no longer matches.
const bytes kDamagedRequest = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCC};
const bytes kWriteRequest = {0x11, 0x06, 0x00, 0x01, 0x00, 0x03, 0x9A, 0x9B};
// Function 0x83 is function 3 with the MODBUS exception bit set, in a five-byte frame.
const bytes kException = {0x01, 0x83, 0x02, 0xC0, 0xF1};

// A device read of item 0x40 in the tunnel frame to slave 0x55 with function 0x2B.
bytes TunnelRequest()
{
    bytes packet;
    BuildPacket(dcRead, 0x40, 1, {}, packet);
    return ModbusWrap(0x55, packet);
}

bytes TunnelAnswer()
{
    // The packet's last byte, 0x53, is the low byte of the sum 0x153 of the seven bytes before it.
    const bytes packet = {0xC0, 0x04, 0x08, 0x40, 0x01, 0x34, 0x12, 0x53};
    return ModbusWrap(0x55, packet);
}

struct BurstCase {
    std::string name;
    bytes burst;
    std::vector<bytes> frames;
};

class SplitBurstTest : public testing::TestWithParam<BurstCase> {};

TEST_P(SplitBurstTest, CutsAfterEachWholeFrame)
{
    EXPECT_EQ(SplitBurst(GetParam().burst), GetParam().frames);
}

// A cut is made only after a leading frame whose CRC matches and whose length its function allows.
// Once no such frame starts the rest, the rest stays as one piece. So a damaged frame keeps what
// follows, an unknown function is not cut even before a valid request, and trailing noise or a
// too-short burst becomes one piece.
INSTANTIATE_TEST_SUITE_P(
    Bursts, SplitBurstTest,
    testing::Values(
        BurstCase{"RequestAlone", kReadRequest, {kReadRequest}},
        BurstCase{"RequestAndItsAnswer", Join({kReadRequest, kReadAnswer}), {kReadRequest, kReadAnswer}},
        BurstCase{"AnswerThenTheNextRequest", Join({kReadAnswer, kWriteRequest}), {kReadAnswer, kWriteRequest}},
        BurstCase{"WriteEchoedBack", Join({kWriteRequest, kWriteRequest}), {kWriteRequest, kWriteRequest}},
        BurstCase{"ExceptionAnswer", Join({kReadRequest, kException}), {kReadRequest, kException}},
        BurstCase{"ModemTunnel", Join({TunnelRequest(), TunnelAnswer()}), {TunnelRequest(), TunnelAnswer()}},
        BurstCase{"DamagedFrameStaysWhole", kDamagedRequest, {kDamagedRequest}},
        BurstCase{"DamagedFrameKeepsWhatFollows", Join({kDamagedRequest, kReadAnswer}), {Join({kDamagedRequest, kReadAnswer})}},
        BurstCase{"NoiseAfterAFrame", Join({kReadRequest, {0x00, 0xFF}}), {kReadRequest, {0x00, 0xFF}}},
        BurstCase{"TooShortForAFrame", {0x01, 0x03}, {{0x01, 0x03}}},
        BurstCase{"UnknownFunctionIsNotCut", Join({{0x01, 0x41, 0x00, 0x00, 0x00, 0x00}, kReadRequest}),
                  {Join({{0x01, 0x41, 0x00, 0x00, 0x00, 0x00}, kReadRequest})}}),
    [](const auto &info) { return info.param.name; });

TEST(LeadingFrame, NeedsBothTheCrcAndALengthItsFunctionAllows)
{
    // With more bytes after it, only the first frame's length is given; a damaged or empty input
    // gives 0.
    EXPECT_EQ(LeadingFrameLength(Join({kReadRequest, kReadAnswer})), kReadRequest.size());
    EXPECT_EQ(LeadingFrameLength(kReadAnswer), kReadAnswer.size());
    EXPECT_EQ(LeadingFrameLength(kDamagedRequest), 0u);
    EXPECT_EQ(LeadingFrameLength({}), 0u);
}

} // namespace
