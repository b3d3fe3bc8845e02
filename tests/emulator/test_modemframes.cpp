// Requests and answers as they stand on the line, byte for byte.
#include "emulator/crc16.h"
#include "tests/emulator/emulatorline.h"

namespace {

const char *const kReadTestValue = "55 2B C0 04 06 40 01 0B BF C1";
const char *const kTestValueZero = "55 2B C0 04 08 40 01 00 00 0D 00 89";
// Status answer: packet C0 06 05, status 00, sum CB (0xC0+0x06+0x05).
const char *const kStatusOk = "55 2B C0 06 05 00 CB 49 11";
// Status F7, -9 as a signed byte, given for an unknown item and for a write longer than the item.
const char *const kBadAddress = "55 2B C0 06 05 F7 C2 CF 27";

// 0x4B37 is the check value of CRC-16/MODBUS for these nine ASCII digits, so a wrong polynomial,
// seed or bit order fails here first.
TEST(Crc16, CheckValue) { EXPECT_EQ(emu::Crc16(Text("123456789")), 0x4B37); }

struct Case {
    const char *name;
    const char *request;
    const char *answer;
};

class Requests : public EmulatorLine, public ::testing::WithParamInterface<Case> {};

TEST_P(Requests, AnswerBytes) { EXPECT_EQ(Exchange(Hex(GetParam().request)), Hex(GetParam().answer)); }

// A wrong CRC or another slave's address gets no answer at all, a bad packet sum gets status FC
// (-4), and another function gets 55 83 01, the function with its high bit set and exception code
// 01; the about text answer's length 1F is 31, six packet bytes and 25 text bytes.
INSTANTIATE_TEST_SUITE_P(
    Modem, Requests,
    ::testing::Values(
        Case{"ReadTestValue", kReadTestValue, kTestValueZero},
        Case{"WriteTestValue", "55 2B C0 05 08 40 01 D2 04 E4 73 3E", kStatusOk},
        Case{"ReadAboutText", "55 2B C0 04 06 04 01 CF FE 47",
             "55 2B C0 04 1F 04 01 4C 6F 52 61 57 41 4E 20 52 53 2D 34 38 35 20 6D 6F 64 65 6D 20 76 31 "
             "2E 30 26 DD 33"},
        Case{"ReadLoraWanBlock", "55 2B C0 04 06 C0 0A 94 F9 71",
             "55 2B C0 04 48 C0 0A 60 EA 00 00 13 00 00 00 01 00 2A 1F 01 26 70 B3 D5 7E D0 00 12 34 70 "
             "B3 D5 7E D0 00 AB CD D2 04 00 00 2B 7E 15 16 28 AE D2 A6 AB F7 15 88 09 CF 4F 3C 00 11 22 "
             "33 44 55 66 77 88 99 AA BB CC DD EE FF 80 CF 4E"},
        Case{"ReadSramBlock", "55 2B C0 04 06 44 04 12 3C 9A", "55 2B C0 04 0A 44 04 00 55 00 00 6B C4 0A"},
        Case{"WriteUnknownItem", "55 2B C0 05 07 64 01 01 32 31 24", kBadAddress},
        Case{"WriteTooLong", "55 2B C0 05 08 C2 01 01 02 93 B9 5F", kBadAddress},
        Case{"WrongPacketSum", "55 2B C0 04 06 40 01 0A 7E 01", "55 2B C0 06 05 FC C7 08 14"},
        Case{"OtherSlave", "56 2B C0 04 06 40 01 0B FF D4", ""},
        Case{"WrongCrc", "55 2B C0 04 06 40 01 0B BF C2", ""},
        Case{"OtherFunction", "55 03 00 00 00 01 89 DE", "55 83 01 C1 20"}),
    [](const auto &info) { return std::string(info.param.name); });

class Modem : public EmulatorLine {};

TEST_F(Modem, WrittenValueIsReadBack)
{
    EXPECT_EQ(Exchange(Hex("55 2B C0 05 08 40 01 D2 04 E4 73 3E")), Hex(kStatusOk));
    // The two bytes written are stored as sent, in that order.
    EXPECT_EQ(modem.Item(64), Hex("D2 04"));
    // The sum now includes the value: C0+04+08+40+01+D2+04 = 0x1E3, so E3.
    EXPECT_EQ(Exchange(Hex(kReadTestValue)), Hex("55 2B C0 04 08 40 01 D2 04 E3 22 3C"));
}

TEST_F(Modem, EmptyAboutTextGivesAnEmptyPayload)
{
    modem.SetAboutText("");
    // The answer happens to repeat the request byte for byte.
    EXPECT_EQ(Exchange(Hex("55 2B C0 04 06 04 01 CF FE 47")), Hex("55 2B C0 04 06 04 01 CF FE 47"));
}

TEST_F(Modem, ShortWriteReplacesTheStartOfAScriptRow)
{
    // Item 207 holds 64 bytes; a shorter write replaces only its first bytes and keeps the rest,
    // and 65 bytes throw std::invalid_argument.
    modem.SetItem(207, bytes(64, 0xEE));
    modem.SetItem(207, Hex("01 02 03"));
    bytes expected(64, 0xEE);
    expected[0] = 1, expected[1] = 2, expected[2] = 3;
    EXPECT_EQ(modem.Item(207), expected);
    EXPECT_THROW(modem.SetItem(207, bytes(65, 0)), std::invalid_argument);
}

TEST_F(Modem, NewPermanentAddressIsAnsweredAfterRestart)
{
    // 0x10 written to item 203 (CB) is stored but not yet used: a read at address 0x10 gets no
    // answer while 0x55 still answers.
    EXPECT_EQ(Exchange(Hex("55 2B C0 05 07 CB 01 10 A8 9C 0B")), Hex(kStatusOk));
    EXPECT_EQ(Exchange(Hex("10 2B C0 04 06 CB 01 96 CA 4D")), bytes{});
    EXPECT_EQ(Exchange(Hex(kReadTestValue)), Hex(kTestValueZero));

    // 55 AA written to item 72 restarts the modem, which then answers at 0x10 with item 203's
    // value 10.
    EXPECT_EQ(Exchange(Hex("55 2B C0 05 08 48 01 55 AA 15 9F 32")), Hex(kStatusOk));
    EXPECT_EQ(modem.RestartCount(), 1);
    EXPECT_EQ(modem.ModbusAddress(), 0x10);
    EXPECT_EQ(Exchange(Hex("10 2B C0 04 06 CB 01 96 CA 4D")), Hex("10 2B C0 04 07 CB 01 10 A7 D3 4D"));
}

TEST_F(Modem, BootModeCommandHandsTheLineToTheBootloader)
{
    // AA 55 to item 72 enters the bootloader without a restart, and MODBUS reads then go
    // unanswered.
    EXPECT_EQ(Exchange(Hex("55 2B C0 05 08 48 01 AA 55 15 EE F2")), Hex(kStatusOk));
    EXPECT_TRUE(modem.InBootloader());
    EXPECT_EQ(modem.RestartCount(), 0);
    EXPECT_EQ(Exchange(Hex(kReadTestValue)), bytes{});
}

TEST_F(Modem, LogsRequestsAndAnswers)
{
    Exchange(Hex(kReadTestValue));
    Exchange(Hex("56 2B C0 04 06 40 01 0B FF D4"));
    // Every received frame is logged, one addressed to another slave included, while only answered
    // frames appear among those sent.
    EXPECT_EQ(modem.ReceivedFrames(), (std::vector<bytes>{Hex(kReadTestValue), Hex("56 2B C0 04 06 40 01 0B FF D4")}));
    EXPECT_EQ(modem.SentFrames(), std::vector<bytes>{Hex(kTestValueZero)});
}

TEST_F(Modem, UnsolicitedBytesReachTheHostAndEchoIsReceived)
{
    // Unsolicited bytes reach the host unchanged; the lone 01 sent back gets no answer yet is
    // still logged as received.
    modem.SendUnsolicited(Hex("01 03 00 00 00 0A C5 CD"));
    EXPECT_EQ(Collect(), Hex("01 03 00 00 00 0A C5 CD"));
    EXPECT_EQ(Exchange(Hex("01")), bytes{});
    EXPECT_EQ(modem.ReceivedFrames(), std::vector<bytes>{Hex("01")});
}

TEST_F(Modem, PacedAnswerAfterTurnaroundIsWhole)
{
    // At 19200 baud after a 5 ms turnaround the answer still arrives whole within one Exchange.
    modem.SetBaudPacing(19200);
    modem.SetTurnaroundMs(5);
    EXPECT_EQ(Exchange(Hex(kReadTestValue)), Hex(kTestValueZero));
}

// Every item answers with its own size; the item count is one.
class ItemSizes : public EmulatorLine, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ItemSizes, ReadOfOneItem)
{
    const auto [item, size] = GetParam();
    // The sum is cut to a byte: item 64 gives 0xC0+4+6+64+1 = 0x10B, so 0x0B, the sum in
    // kReadTestValue.
    bytes request = {0x55, 0x2B, 0xC0, 0x04, 0x06, uint8_t(item), 0x01, uint8_t(0xC0 + 4 + 6 + item + 1)};
    const uint16_t crc = emu::Crc16(request);
    request.push_back(uint8_t(crc & 0xFF));
    request.push_back(uint8_t(crc >> 8));
    const bytes answer = Exchange(request);
    // A size of -1 marks an item that cannot be read; it is answered with a 9-byte status F7.
    if (size < 0) {
        ASSERT_EQ(answer.size(), 9u);
        EXPECT_EQ(answer[5], 0xF7);
    } else {
        // A data answer is size + 10 bytes: address and function, six packet bytes around the
        // payload and two CRC bytes; its length byte at index 4 is size + 6, as item 64's 12-byte
        // answer with length 08 shows.
        ASSERT_EQ(answer.size(), size_t(size) + 10);
        EXPECT_EQ(answer[4], size + 6);
    }
}

// Item 72, the target of the restart and boot-mode writes, cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Map, ItemSizes,
    ::testing::Values(std::pair{0, 1}, std::pair{3, 2}, std::pair{4, 25}, std::pair{5, -1}, std::pair{64, 2},
                      std::pair{65, 1}, std::pair{66, 1}, std::pair{67, 242}, std::pair{68, 1}, std::pair{71, 1},
                      std::pair{72, -1}, std::pair{192, 4}, std::pair{193, 4}, std::pair{194, 1},
                      std::pair{195, 1}, std::pair{196, 4}, std::pair{197, 8}, std::pair{198, 8},
                      std::pair{199, 4}, std::pair{200, 16}, std::pair{201, 16}, std::pair{202, 1},
                      std::pair{205, 1}, std::pair{206, 64}, std::pair{213, 64}, std::pair{214, 2},
                      std::pair{215, 1}, std::pair{216, -1}));

} // namespace
