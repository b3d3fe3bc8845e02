/*
 * Pins down the device link's byte formats. These are the CRC-16/MODBUS sum, the request packet
 * BuildPacket makes, its MODBUS tunnel wrapping and unwrapping with slave 0x55 and function 0x2B,
 * and the checks CheckAnswer makes before it gives a payload or a status text. Each failing call
 * must leave its output buffer as it found it, which the tests check with a 0xEE sentinel.
 */
#include <gtest/gtest.h>

#include <string>

#include "link/protocol.h"

namespace {

// ---- CRC-16/MODBUS --------------------------------------------------------------------------

struct CrcCase {
    std::string name;
    bytes data;
    uint16_t crc;
};

class Crc16ModbusTest : public testing::TestWithParam<CrcCase> {};

TEST_P(Crc16ModbusTest, MatchesPublishedValue)
{
    EXPECT_EQ(Crc16Modbus(GetParam().data), GetParam().crc);
}

// The first vector is the well-known CRC-16/MODBUS check value over ASCII "123456789". Empty input
// leaves the initial register 0xFFFF. The last two are the sums the ModbusWrap tests below append.
INSTANTIATE_TEST_SUITE_P(Vectors, Crc16ModbusTest,
    testing::Values(
        CrcCase{"CheckValue", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
        CrcCase{"Empty", {}, 0xFFFF},
        CrcCase{"ReadRequestFrame", {0x55, 0x2B, 0xC0, 0x04, 0x06, 0x40, 0x01, 0x0B}, 0xC1BF},
        CrcCase{"StatusAnswerFrame", {0x55, 0x2B, 0xC0, 0x06, 0x05, 0x00, 0xCB}, 0x1149}),
    [](const auto &info) { return info.param.name; });

// ---- Request packet ------------------------------------------------------------------------

struct BuildCase {
    std::string name;
    DevComType kind;
    uint8_t address;
    uint8_t size;
    bytes data;
    bytes packet;
};

class BuildPacketTest : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildPacketTest, GivesExactBytes)
{
    const BuildCase &c = GetParam();
    // The sentinel shows that BuildPacket replaces the buffer rather than appending to it.
    bytes packet{0xEE};
    ASSERT_TRUE(BuildPacket(c.kind, c.address, c.size, c.data, packet));
    EXPECT_EQ(packet, c.packet);
}

// A packet is header 0xC0, command, total length, address, size, write data, then the low byte of
// the sum of all bytes before it. For ReadItem64, 0xC0+0x04+0x06+0x40+0x01 = 0x10B, so the last
// byte is 0x0B. Reads drop any data given. A status request is a write command of length 6 with no
// data.
INSTANTIATE_TEST_SUITE_P(Requests, BuildPacketTest,
    testing::Values(
        BuildCase{"ReadItem64", dcRead, 0x40, 1, {}, {0xC0, 0x04, 0x06, 0x40, 0x01, 0x0B}},
        BuildCase{"ReadIgnoresData", dcRead, 0x40, 1, {1, 2, 3}, {0xC0, 0x04, 0x06, 0x40, 0x01, 0x0B}},
        BuildCase{"WriteOneByte", dcWrite, 0x40, 1, {0x07}, {0xC0, 0x05, 0x07, 0x40, 0x01, 0x07, 0x14}},
        BuildCase{"StatusIsWriteWithoutData", dcStatus, 0x40, 1, {1, 2}, {0xC0, 0x05, 0x06, 0x40, 0x01, 0x0C}}),
    [](const auto &info) { return info.param.name; });

TEST(BuildPacket, TakesTheLargestDataThatFitsTheLengthByte)
{
    // 249 data bytes plus five header bytes and the sum byte make 255 packet bytes, the most the
    // length byte 0xFF can hold.
    bytes data(249);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    bytes packet;
    ASSERT_TRUE(BuildPacket(dcWrite, 0x10, 0xF9, data, packet));
    ASSERT_EQ(packet.size(), 255u);
    EXPECT_EQ(bytes(packet.begin(), packet.begin() + 5), (bytes{0xC0, 0x05, 0xFF, 0x10, 0xF9}));
    EXPECT_EQ(bytes(packet.begin() + 5, packet.end() - 1), data);
    // The header bytes sum to 717 and 0+1+…+248 to 30876, together 31593, whose low byte is 0x69.
    EXPECT_EQ(packet.back(), 0x69);
}

TEST(BuildPacket, RefusesDataThatWouldOverflowTheLengthByte)
{
    bytes packet{0xEE};
    // 250 data bytes would need a 256-byte packet, so the call fails and the caller's buffer keeps
    // its sentinel.
    EXPECT_FALSE(BuildPacket(dcWrite, 0x10, 0xFA, bytes(250, 0x11), packet));
    EXPECT_EQ(packet, bytes{0xEE});
}

// ---- MODBUS tunnel -------------------------------------------------------------------------

TEST(ModbusWrap, FramesReadRequest)
{
    // The frame is slave 0x55, function 0x2B, the packet, then its CRC-16/MODBUS low byte first:
    // 0xC1BF from the vectors above goes out as 0xBF, 0xC1.
    EXPECT_EQ(ModbusWrap(0x55, {0xC0, 0x04, 0x06, 0x40, 0x01, 0x0B}),
              (bytes{0x55, 0x2B, 0xC0, 0x04, 0x06, 0x40, 0x01, 0x0B, 0xBF, 0xC1}));
}

TEST(ModbusWrap, FramesStatusAnswer)
{
    EXPECT_EQ(ModbusWrap(0x55, {0xC0, 0x06, 0x05, 0x00, 0xCB}),
              (bytes{0x55, 0x2B, 0xC0, 0x06, 0x05, 0x00, 0xCB, 0x49, 0x11}));
}

struct UnwrapCase {
    std::string name;
    bytes frame;
    bool ok;
    bytes packet;      // when ok
    std::string error; // when not ok
};

class ModbusUnwrapTest : public testing::TestWithParam<UnwrapCase> {};

TEST_P(ModbusUnwrapTest, GivesPacketOrFirstFailingCheck)
{
    const UnwrapCase &c = GetParam();
    bytes packet{0xEE};
    std::string error;
    EXPECT_EQ(ModbusUnwrap(0x55, c.frame, packet, error), c.ok);
    if (c.ok) {
        EXPECT_EQ(packet, c.packet);
    } else {
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(packet, bytes{0xEE});
    }
}

// Checks run in a fixed order, and the first failure gives the text: at least four bytes, then
// slave address, then function code, then CRC. The short and other-slave cases also carry later
// faults, so each text shows which check comes first. A four-byte frame is slave, function and CRC
// only, which gives an empty packet. 0xAB is 0x2B with the MODBUS exception bit set. Either CRC
// byte wrong, or both swapped, fails.
INSTANTIATE_TEST_SUITE_P(Frames, ModbusUnwrapTest,
    testing::Values(
        UnwrapCase{"StatusAnswer", {0x55, 0x2B, 0xC0, 0x06, 0x05, 0x00, 0xCB, 0x49, 0x11}, true,
                   {0xC0, 0x06, 0x05, 0x00, 0xCB}, ""},
        UnwrapCase{"FourValidBytesGiveEmptyPacket", {0x55, 0x2B, 0x7E, 0xFF}, true, {}, ""},
        UnwrapCase{"Empty", {}, false, {}, "Too short data (modbus)"},
        UnwrapCase{"ThreeBytes", {0x56, 0xAB, 0x7E}, false, {}, "Too short data (modbus)"},
        UnwrapCase{"OtherSlaveBeforeOtherChecks", {0x56, 0xAB, 0x00, 0x00}, false, {},
                   "Wrong received adress (modbus)"},
        UnwrapCase{"OtherSlaveWithValidCrc", {0x56, 0x2B, 0xC0, 0x06, 0x05, 0x00, 0xCB, 0x7A, 0x11}, false, {},
                   "Wrong received adress (modbus)"},
        UnwrapCase{"ExceptionAnswer", {0x55, 0xAB, 0x01, 0xDF, 0x20}, false, {},
                   "Wrong received function code (modbus)"},
        UnwrapCase{"FunctionBeforeCrc", {0x55, 0x03, 0x00, 0x00}, false, {},
                   "Wrong received function code (modbus)"},
        UnwrapCase{"CrcLowByteOnlyMatches", {0x55, 0x2B, 0xC0, 0x06, 0x05, 0x00, 0xCB, 0x49, 0x12}, false, {},
                   "Wrong CRC16 (modbus)"},
        UnwrapCase{"CrcHighByteOnlyMatches", {0x55, 0x2B, 0xC0, 0x06, 0x05, 0x00, 0xCB, 0x48, 0x11}, false, {},
                   "Wrong CRC16 (modbus)"},
        UnwrapCase{"CrcBytesSwapped", {0x55, 0x2B, 0xC0, 0x06, 0x05, 0x00, 0xCB, 0x11, 0x49}, false, {},
                   "Wrong CRC16 (modbus)"}),
    [](const auto &info) { return info.param.name; });

// ---- Answer packet -------------------------------------------------------------------------

struct AnswerCase {
    std::string name;
    bytes packet;
    bool ok;
    bytes result;      // when ok
    std::string error; // when not ok
};

class CheckAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(CheckAnswerTest, GivesPayloadStatusOrText)
{
    const AnswerCase &c = GetParam();
    bytes result{0xEE};
    std::string error;
    EXPECT_EQ(CheckAnswer(c.packet, result, error), c.ok);
    if (c.ok) {
        EXPECT_EQ(result, c.result);
    } else {
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(result, bytes{0xEE});
    }
}

// An answer is header 0xC0, command, a length byte equal to the packet size, content, then the low
// byte of the sum; five bytes is the minimum. With command 0x06 and length 5, the fourth byte is a
// signed status: 0 gives {0x00}, and anything else gives its device error text. Any other answer
// gives the bytes after the five-byte head and before the sum, so six bytes give an empty payload.
// A five-byte non-status answer is refused, though a bad sum there still reads "CRC error".
INSTANTIATE_TEST_SUITE_P(Answers, CheckAnswerTest,
    testing::Values(
        AnswerCase{"StatusSuccess", {0xC0, 0x06, 0x05, 0x00, 0xCB}, true, {0x00}, ""},
        AnswerCase{"DataAnswer", {0xC0, 0x04, 0x08, 0x40, 0x02, 0x11, 0x22, 0x41}, true, {0x11, 0x22}, ""},
        AnswerCase{"SixByteDataAnswerHasEmptyPayload", {0xC0, 0x04, 0x06, 0x40, 0x01, 0x0B}, true, {}, ""},
        AnswerCase{"Command6WithOtherLengthIsData", {0xC0, 0x06, 0x07, 0x40, 0x02, 0xAA, 0xB9}, true, {0xAA}, ""},
        AnswerCase{"Empty", {}, false, {}, "Uncorrect device answer"},
        AnswerCase{"FourBytes", {0xC0, 0x06, 0x05, 0x00}, false, {}, "Uncorrect device answer"},
        AnswerCase{"WrongHeader", {0xC1, 0x06, 0x05, 0x00, 0xCC}, false, {}, "Uncorrect device answer"},
        AnswerCase{"LengthByteDiffers", {0xC0, 0x06, 0x06, 0x00, 0xCC}, false, {}, "Uncorrect device answer"},
        AnswerCase{"WrongSum", {0xC0, 0x06, 0x05, 0x00, 0xCC}, false, {}, "CRC error"},
        AnswerCase{"FiveByteNonStatusAnswer", {0xC0, 0x04, 0x05, 0x40, 0x09}, false, {}, "Uncorrect device answer"},
        AnswerCase{"FiveByteNonStatusWrongSum", {0xC0, 0x04, 0x05, 0x40, 0x0A}, false, {}, "CRC error"},
        AnswerCase{"StatusMinus1", {0xC0, 0x06, 0x05, 0xFF, 0xCA}, false, {}, "I/O error"},
        AnswerCase{"StatusMinus9", {0xC0, 0x06, 0x05, 0xF7, 0xC2}, false, {}, "Bad address"},
        AnswerCase{"StatusMinus13", {0xC0, 0x06, 0x05, 0xF3, 0xBE}, false, {}, "Timer already running"},
        AnswerCase{"StatusMinus14", {0xC0, 0x06, 0x05, 0xF2, 0xBD}, false, {}, "Unknown device error"},
        AnswerCase{"StatusPlus1", {0xC0, 0x06, 0x05, 0x01, 0xCC}, false, {}, "Unknown device error"},
        AnswerCase{"StatusMinus128", {0xC0, 0x06, 0x05, 0x80, 0x4B}, false, {}, "Unknown device error"}),
    [](const auto &info) { return info.param.name; });

struct StatusTextCase {
    int status;
    std::string text;
};

class DeviceErrorTextTest : public testing::TestWithParam<StatusTextCase> {};

TEST_P(DeviceErrorTextTest, NamesTheCode)
{
    // The status goes in as a signed byte, so 127 and -128 are the ends of its range; only -1 to
    // -13 have their own texts.
    EXPECT_EQ(DeviceErrorText(static_cast<int8_t>(GetParam().status)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Codes, DeviceErrorTextTest,
    testing::Values(StatusTextCase{-13, "Timer already running"}, StatusTextCase{-12, "No timer available"},
                    StatusTextCase{-11, "Data format not recognized"}, StatusTextCase{-10, "Resource is busy"},
                    StatusTextCase{-9, "Bad address"}, StatusTextCase{-8, "Invalid argument"},
                    StatusTextCase{-7, "Insufficient memory"}, StatusTextCase{-6, "Unsupported device"},
                    StatusTextCase{-5, "Protocol error"}, StatusTextCase{-4, "Data integrity check failed"},
                    StatusTextCase{-3, "Operation timed out"}, StatusTextCase{-2, "Request flushed from queue"},
                    StatusTextCase{-1, "I/O error"}, StatusTextCase{-14, "Unknown device error"},
                    StatusTextCase{-128, "Unknown device error"}, StatusTextCase{1, "Unknown device error"},
                    StatusTextCase{127, "Unknown device error"}));

} // namespace
