// Each fault spoils the answer to a read of item 64 (test value 0) in its own way.
#include <poll.h>
#include <unistd.h>

#include "tests/emulator/emulatorline.h"

namespace {

using emu::Fault;

// Read of item 64, count 1: address 55, function 2B, packet C0 04 06 40 01 with sum 0x0B
// (0xC0+0x04+0x06+0x40+0x01 = 0x10B), then the CRC low byte first.
const char *const kReadTestValue = "55 2B C0 04 06 40 01 0B BF C1";
// The answer with value 00 00: length 08 and sum 0x0D.
const char *const kTestValueZero = "55 2B C0 04 08 40 01 00 00 0D 00 89";

struct Case {
    const char *name;
    Fault fault;
    const char *answer;
};

class Faults : public EmulatorLine, public ::testing::WithParamInterface<Case> {};

TEST_P(Faults, SpoilTheAnswer)
{
    modem.SetFault(GetParam().fault);
    EXPECT_EQ(Exchange(Hex(kReadTestValue)), Hex(GetParam().answer));
}

// Each case spoils one field: the address or the function byte; the CRC XORed with the value given
// (0x8900 ^ 0xFF00 gives 00 76 on the line); the length raised to 09 with the sum recomputed, or
// the sum alone raised by one, the CRC made to fit in both; status -13 sent as F3; one payload
// byte dropped or two zero bytes added, length and sum following.
INSTANTIATE_TEST_SUITE_P(
    Modem, Faults,
    ::testing::Values(
        Case{"Silence", MakeFault(Fault::Silence), ""},
        Case{"Delay", MakeFault(Fault::Delay, 60), kTestValueZero},
        Case{"WrongAddress", MakeFault(Fault::WrongAddress), "56 2B C0 04 08 40 01 00 00 0D F0 86"},
        Case{"WrongFunction", MakeFault(Fault::WrongFunction), "55 AB C0 04 08 40 01 00 00 0D 61 4F"},
        Case{"WrongCrcHighByte", MakeFault(Fault::WrongCrc, 0xFF00), "55 2B C0 04 08 40 01 00 00 0D 00 76"},
        Case{"WrongLength", MakeFault(Fault::WrongLength), "55 2B C0 04 09 40 01 00 00 0E 41 59"},
        Case{"WrongSum", MakeFault(Fault::WrongSum), "55 2B C0 04 08 40 01 00 00 0E 40 88"},
        Case{"DeviceError", MakeFault(Fault::DeviceError, -13), "55 2B C0 06 05 F3 BE CC 06"},
        Case{"TrailingBytes", MakeFault(Fault::TrailingBytes, 0, Hex("00 AA")),
             "55 2B C0 04 08 40 01 00 00 0D 00 89 00 AA"},
        Case{"ShortPayload", MakeFault(Fault::ShortPayload), "55 2B C0 04 07 40 01 00 0C BA 45"},
        Case{"ExtraPayload", MakeFault(Fault::ExtraPayload, 2), "55 2B C0 04 0A 40 01 00 00 00 00 0F 91 B8"},
        Case{"RawAnswer", MakeFault(Fault::RawAnswer, 0, Hex("55 2B 35 C0")), "55 2B 35 C0"}),
    [](const auto &info) { return std::string(info.param.name); });

class ModemFault : public EmulatorLine {};

TEST_F(ModemFault, SkipsThenSpoilsCountAnswers)
{
    // skip 1 lets the first answer through, count 1 spoils only the second, and the third is
    // normal again.
    Fault fault = MakeFault(Fault::Silence);
    fault.skip = 1;
    fault.count = 1;
    modem.SetFault(fault);
    EXPECT_EQ(Exchange(Hex(kReadTestValue)), Hex(kTestValueZero));
    EXPECT_EQ(Exchange(Hex(kReadTestValue)), bytes{});
    EXPECT_EQ(Exchange(Hex(kReadTestValue)), Hex(kTestValueZero));
}

TEST_F(ModemFault, TwoBurstsComeApart)
{
    // split 3 sends the first three answer bytes as one burst and the rest as a later one.
    Fault fault = MakeFault(Fault::TwoBursts, 400);
    fault.split = 3;
    modem.SetFault(fault);
    Send(Hex(kReadTestValue));
    pollfd line{host, POLLIN, 0};
    // poll waits up to 2 s for the first burst, and the read must return exactly its three bytes,
    // so the rest has not arrived yet.
    ASSERT_EQ(::poll(&line, 1, 2000), 1);
    uint8_t first[64];
    ASSERT_EQ(::read(host, first, sizeof first), 3);
    bytes whole(first, first + 3);
    // Collect gathers the second burst, and both joined must form the unspoilt answer.
    const bytes rest = Collect();
    whole.insert(whole.end(), rest.begin(), rest.end());
    EXPECT_EQ(whole, Hex(kTestValueZero));
}

TEST_F(ModemFault, ClearedFaultAnswersNormally)
{
    modem.SetFault(MakeFault(Fault::WrongSum));
    // ClearFaults drops the fault set just before, so the answer is unspoilt.
    modem.ClearFaults();
    EXPECT_EQ(Exchange(Hex(kReadTestValue)), Hex(kTestValueZero));
}

} // namespace
