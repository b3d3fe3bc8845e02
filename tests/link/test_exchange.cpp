#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator/modememulator.h"
#include "link/kernelunit_v2.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/timingcase.h"
#include "tests/link/lineprobe.h"

namespace {

using std::chrono::milliseconds;

// A fault that spoils every answer from now on.
emu::Fault Spoil(emu::Fault::Kind kind, int value = 0, bytes data = {}, int split = 0)
{
    emu::Fault fault;
    fault.kind = kind;
    fault.value = value;
    fault.split = split;
    fault.data = std::move(data);
    return fault;
}

const bytes kReadItem64Frame = {0x55, 0x2B, 0xC0, 0x04, 0x06, 0x40, 0x01, 0x0B, 0xBF, 0xC1};

// The host's kernel on a pty slave, the modem emulator on its master.
class EmulatedModem : public testing::Test {
protected:
    void SetUp() override
    {
        modem.Start();
        ASSERT_TRUE(kernel.Open(pty.slavePath));
        kernel.AnswerWaitMs = kPatientAnswerWaitMs;
    }
    void TearDown() override
    {
        kernel.Close();
        modem.Stop();
    }

    PtyPair pty;
    emu::ModemEmulator modem{pty.master};
    TExchangeKernel kernel;
};

// ---- Exchange ------------------------------------------------------------------------------

TEST_F(EmulatedModem, ReadOfOneItemGivesItsBytes)
{
    modem.SetItem(64, {0x34, 0x12});
    kernel.SetLastError("older failure");
    bytes data;
    ASSERT_TRUE(kernel.ReadBlock(0x40, 1, data)) << kernel.GetLastError();
    EXPECT_EQ(data, (bytes{0x34, 0x12}));
    EXPECT_EQ(kernel.GetLastError(), "");
    EXPECT_EQ(modem.ReceivedFrames(), std::vector<bytes>{kReadItem64Frame});
}

// An unplugged adapter is named as such rather than passed off as a silent device.
TEST_F(EmulatedModem, VanishedAdapterIsReportedByEveryOperation)
{
    modem.Stop();
    pty.Hangup();
    const std::string lost = "Port \"" + pty.slavePath + "\" lost (device disconnected)";
    bytes data{0x01};
    EXPECT_FALSE(kernel.ReadBlock(0x40, 1, data));
    EXPECT_EQ(kernel.GetLastError(), lost);
    EXPECT_EQ(data, bytes{0x01});
    std::string answer = "Ok..";
    kernel.SetLastError("");
    EXPECT_FALSE(kernel.RawExchange({0x3A}, answer, false));
    EXPECT_EQ(kernel.GetLastError(), lost);
    kernel.SetLastError("");
    EXPECT_FALSE(kernel.ReadDMA(data, 1, false));
    EXPECT_TRUE(kernel.PortLost());
    EXPECT_EQ(kernel.GetLastError(), lost);
}

TEST_F(EmulatedModem, ReadOfSeveralItemsGivesThemBackToBack)
{
    bytes data;
    ASSERT_TRUE(kernel.ReadBlock(202, 4, data)) << kernel.GetLastError();
    EXPECT_EQ(data, (bytes{0x00, 0x55, 0x00, 0x00}));
}

TEST_F(EmulatedModem, WriteGivesSingleZeroAndStoresTheItem)
{
    bytes data{0x78, 0x56};
    ASSERT_TRUE(kernel.WriteBlock(0x40, 1, data)) << kernel.GetLastError();
    EXPECT_EQ(data, bytes{0x00});
    EXPECT_EQ(modem.Item(64), (bytes{0x78, 0x56}));
    const bytes request = {0x55, 0x2B, 0xC0, 0x05, 0x08, 0x40, 0x01, 0x78, 0x56, 0xDC, 0x6F, 0xAC};
    EXPECT_EQ(modem.ReceivedFrames(), std::vector<bytes>{request});
}

TEST_F(EmulatedModem, RefusedWriteLeavesDataAndNamesTheDeviceError)
{
    modem.SetFault(Spoil(emu::Fault::DeviceError, -9));
    bytes data{0x78, 0x56};
    EXPECT_FALSE(kernel.WriteBlock(0x40, 1, data));
    EXPECT_EQ(kernel.GetLastError(), "Bad address");
    EXPECT_EQ(data, (bytes{0x78, 0x56}));
}

TEST_F(EmulatedModem, ReadOfMissingItemIsRefusedByTheDevice)
{
    bytes data{0xEE};
    EXPECT_FALSE(kernel.ReadBlock(100, 1, data));
    EXPECT_EQ(kernel.GetLastError(), "Bad address");
    EXPECT_EQ(data, bytes{0xEE});
}

TEST_F(EmulatedModem, OtherSlaveAddressIsUsedToWrapAndCheck)
{
    modem.SetModbusAddress(0x22);
    kernel.SetModbusAddress(0x22);
    bytes data;
    ASSERT_TRUE(kernel.ReadBlock(69, 1, data)) << kernel.GetLastError();
    EXPECT_EQ(data, bytes{0x22});
}

TEST_F(EmulatedModem, RequestForAnotherSlaveGoesUnanswered)
{
    kernel.SetModbusAddress(0x22);
    bytes data{0xEE};
    EXPECT_FALSE(kernel.ReadBlock(69, 1, data));
    EXPECT_EQ(kernel.GetLastError(), "No device data");
}

TEST_F(EmulatedModem, SingleReadTakesAtMostFiveBytes)
{
    bytes data{0xEE};
    EXPECT_FALSE(kernel.Exchange(dcRead, 0x40, 1, data, true));
    EXPECT_EQ(kernel.GetLastError(), "Wrong CRC16 (modbus)");
    EXPECT_EQ(data, bytes{0xEE});
    // The 12-byte answer's other seven bytes are still waiting.
    EXPECT_TRUE(WaitForInput(kernel.Handle, 7));
}

TEST_F(EmulatedModem, AbortEndsTheCollectAndIsConsumed)
{
    kernel.StopTransfer();
    bytes data{0xEE};
    EXPECT_FALSE(kernel.ReadBlock(0x40, 1, data));
    EXPECT_EQ(kernel.GetLastError(), "No device data");
    EXPECT_FALSE(kernel.Abort);
    EXPECT_EQ(data, bytes{0xEE});
    // The request went out; the next exchange discards the stale answer and works.
    ASSERT_TRUE(kernel.ReadBlock(0x40, 1, data)) << kernel.GetLastError();
    EXPECT_EQ(data, (bytes{0x00, 0x00}));
    EXPECT_EQ(modem.ReceivedFrames(), (std::vector<bytes>{kReadItem64Frame, kReadItem64Frame}));
}

TEST_F(EmulatedModem, LineThatKeepsSendingEndsWithTooLongAnswer)
{
    // Some 310 ms of bytes without a pause: more than any valid answer frame.
    modem.SetBaudPacing(19200);
    modem.SetFault(Spoil(emu::Fault::RawAnswer, 0, bytes(600, 0x55)));
    bytes data{0xEE};
    EXPECT_FALSE(kernel.ReadBlock(0x40, 1, data));
    EXPECT_EQ(kernel.GetLastError(), "Too long device answer");
    EXPECT_EQ(data, bytes{0xEE});
}

TEST_F(EmulatedModem, SwitchingStreamOnSendsOneWriteAndReadsOnce)
{
    kernel.SetBusy(true);
    EXPECT_FALSE(kernel.SwitchDMA(70, true));
    EXPECT_EQ(kernel.DMAAddress, 70);
    // A single read takes five bytes of the nine-byte status answer.
    EXPECT_EQ(kernel.GetLastError(), "Wrong CRC16 (modbus)");
    EXPECT_FALSE(kernel.DMAOn);
    EXPECT_FALSE(kernel.Busy);
    const bytes request = {0x55, 0x2B, 0xC0, 0x05, 0x07, 0x46, 0x01, 0x01, 0x14, 0xBA, 0x86};
    EXPECT_EQ(modem.ReceivedFrames(), std::vector<bytes>{request});
}

struct FaultCase {
    std::string name;
    emu::Fault fault;
    std::string text;
    int answerWaitMs = kPatientAnswerWaitMs; // the modem's own 30 ms where the case is about timing
};

// The modem's answer wait, and how long its line may go without the processor before a case
// that turns on it says nothing.
constexpr int kModemAnswerWaitMs = 30;
constexpr milliseconds kStallThatMatters{20};

// A pause ends the answer only when a whole 30 ms poll falls inside it; 40 ms may or may not
// (it depends on where the polls fall), 120 ms always does, with room for a late wake-up.
constexpr int kPauseCoveringAPoll = 120;

class ExchangeFaultTest : public EmulatedModem, public testing::WithParamInterface<FaultCase> {};

TEST_P(ExchangeFaultTest, FailsWithTextAndLeavesData)
{
    kernel.AnswerWaitMs = GetParam().answerWaitMs;
    RunTimingCase(kStallThatMatters, [&] {
        modem.SetFault(GetParam().fault);
        bytes data{0xEE};
        EXPECT_FALSE(kernel.ReadBlock(0x40, 1, data));
        EXPECT_EQ(kernel.GetLastError(), GetParam().text);
        EXPECT_EQ(data, bytes{0xEE});
    }, StallsOf(modem));
}

using emu::Fault;

INSTANTIATE_TEST_SUITE_P(Faults, ExchangeFaultTest,
    testing::Values(
        FaultCase{"Silence", Spoil(emu::Fault::Silence), "No device data", kModemAnswerWaitMs},
        FaultCase{"LateAnswer", Spoil(emu::Fault::Delay, 100), "No device data", kModemAnswerWaitMs},
        FaultCase{"PauseInsideAnswer", Spoil(emu::Fault::TwoBursts, kPauseCoveringAPoll), "Wrong CRC16 (modbus)",
                  kModemAnswerWaitMs},
        FaultCase{"PauseAfterThreeBytes", Spoil(emu::Fault::TwoBursts, kPauseCoveringAPoll, {}, 3),
                  "Too short data (modbus)", kModemAnswerWaitMs},
        FaultCase{"WrongAddress", Spoil(emu::Fault::WrongAddress), "Wrong received adress (modbus)"},
        FaultCase{"ExceptionFunction", Spoil(emu::Fault::WrongFunction), "Wrong received function code (modbus)"},
        FaultCase{"CrcHighByteSpoilt", Spoil(emu::Fault::WrongCrc, 0xFF00), "Wrong CRC16 (modbus)"},
        FaultCase{"TrailingBytes", Spoil(emu::Fault::TrailingBytes, 0, bytes{0x0D, 0x0A}), "Wrong CRC16 (modbus)"},
        // Right behind a whole answer, within the guard: judged with it, as before.
        FaultCase{"OneStrayByte", Spoil(emu::Fault::TrailingBytes, 0, bytes{0x00}), "Uncorrect device answer"},
        FaultCase{"WrongLength", Spoil(emu::Fault::WrongLength), "Uncorrect device answer"},
        FaultCase{"WrongSum", Spoil(emu::Fault::WrongSum), "CRC error"},
        FaultCase{"TimerAlreadyRunning", Spoil(emu::Fault::DeviceError, -13), "Timer already running"},
        FaultCase{"UnknownDeviceError", Spoil(emu::Fault::DeviceError, -14), "Unknown device error"}),
    [](const auto &info) { return info.param.name; });

// Measures time: a whole answer ends the exchange within its guard, long before the first look
// at the answer wait would come. The bound is generous; a stalled line is named, not failed.
TEST_F(EmulatedModem, WholeAnswerEndsTheExchangeWithoutWaitingForALook)
{
    constexpr milliseconds kWellBeforeTheLook{250};
    RunTimingCase(kWellBeforeTheLook - milliseconds(50), [&] {
        modem.ClearLog();
        bytes data;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(kernel.ReadBlock(0x40, 1, data)) << kernel.GetLastError();
        EXPECT_LT(std::chrono::steady_clock::now() - start, kWellBeforeTheLook)
            << "the answer wait is " << kernel.AnswerWaitMs << " ms";
        EXPECT_EQ(modem.ReceivedFrames(), std::vector<bytes>{kReadItem64Frame});
    }, StallsOf(modem));
}

// ---- Answer wait and retries ---------------------------------------------------------------

struct RetryCase {
    std::string name;
    emu::Fault fault;
    int retries;
    int answerWaitMs;
    bool write;        // WriteBlock instead of ReadBlock
    bool ok;
    std::string text;  // LastError afterwards
    size_t requests;   // frames the modem received
};

class RetryTest : public EmulatedModem, public testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, AsksAgainOnlyForAReadWithoutASoundAnswer)
{
    const RetryCase &c = GetParam();
    modem.SetItem(64, {0x34, 0x12});
    modem.SetFault(c.fault);
    kernel.ReadRetries = c.retries;
    kernel.AnswerWaitMs = c.answerWaitMs;
    bytes data{0x78, 0x56};
    const bool ok = c.write ? kernel.WriteBlock(0x40, 1, data) : kernel.ReadBlock(0x40, 1, data);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(kernel.GetLastError(), c.text);
    EXPECT_EQ(modem.ReceivedFrames().size(), c.requests);
    if (ok && !c.write) {
        EXPECT_EQ(data, (bytes{0x34, 0x12}));
    }
}

// The retries work the same at any wait.
constexpr int kWait = kPatientAnswerWaitMs;

emu::Fault Once(emu::Fault::Kind kind, int value = 0)
{
    emu::Fault fault = Spoil(kind, value);
    fault.count = 1;
    return fault;
}

INSTANTIATE_TEST_SUITE_P(Reads, RetryTest,
    testing::Values(
        RetryCase{"MissingAnswerAskedAgain", Once(emu::Fault::Silence), 2, kWait, false, true, "", 2},
        RetryCase{"DamagedAnswerAskedAgain", Once(emu::Fault::WrongCrc), 1, kWait, false, true, "", 2},
        RetryCase{"ShortAnswerAskedAgain", Once(emu::Fault::WrongLength), 1, kWait, false, true, "", 2},
        RetryCase{"SilentModemAskedThreeTimes", Spoil(emu::Fault::Silence), 2, kWait, false, false, "No device data", 3},
        RetryCase{"NoRetriesAsTheWindowHas", Once(emu::Fault::Silence), 0, kWait, false, false, "No device data", 1},
        RetryCase{"RefusalIsAnAnswer", Spoil(emu::Fault::DeviceError, -9), 2, kWait, false, false, "Bad address", 1},
        RetryCase{"WriteNeverRepeated", Once(emu::Fault::Silence), 2, kWait, true, false, "No device data", 1},
        RetryCase{"LateAnswerWithinALongerWait", Spoil(emu::Fault::Delay, 45), 0, kWait, false, true, "", 1},
        RetryCase{"SlowWriteAnswerWithinALongerWait", Spoil(emu::Fault::Delay, 45), 0, kWait, true, true, "", 1}),
    [](const auto &info) { return info.param.name; });

// ---- RawExchange ---------------------------------------------------------------------------

struct RawCase {
    std::string name;
    bytes deviceAnswer;
    std::string expected; // empty: accept anything
    bool ok;
    std::string answer;    // answer text afterwards
    std::string lastError; // LastError afterwards (it starts as "older failure")
};

class RawExchangeTest : public EmulatedModem, public testing::WithParamInterface<RawCase> {};

TEST_P(RawExchangeTest, ComparesTheAnswerText)
{
    const RawCase &c = GetParam();
    modem.SetFault(Spoil(emu::Fault::RawAnswer, 0, c.deviceAnswer));
    kernel.SetLastError("older failure");
    std::string answer = c.expected;
    EXPECT_EQ(kernel.RawExchange(kReadItem64Frame, answer, false), c.ok);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(kernel.GetLastError(), c.lastError);
    EXPECT_EQ(modem.ReceivedFrames(), std::vector<bytes>{kReadItem64Frame});
}

INSTANTIATE_TEST_SUITE_P(Answers, RawExchangeTest,
    testing::Values(
        RawCase{"ExpectedAnswer", {'O', 'k', '.', '.'}, "Ok..", true, "Ok..", "older failure"},
        RawCase{"AnyAnswer", {'D', 'o', 'n', 'e', '.', '.'}, "", true, "Done..", "older failure"},
        RawCase{"OtherAnswer", {'E', 'r', 'r'}, "Ok..", false, "Ok..", "Read port error <Err>!"},
        RawCase{"TextEndsAtZeroByte", {0x4F, 0x6B, 0x00, 0x41}, "", true, "Ok", "older failure"},
        RawCase{"ExpectedTextBeforeZeroByte", {0x4F, 0x6B, 0x00, 0x41}, "Ok", true, "Ok", "older failure"},
        RawCase{"LongerThanExpected", {'O', 'k', '.', '.', 'x'}, "Ok..", false, "Ok..", "Read port error <Ok..x>!"}),
    [](const auto &info) { return info.param.name; });

TEST_F(EmulatedModem, RawAnswerLaterThanThirtyMsGetsTheSecondChance)
{
    modem.SetTurnaroundMs(100);
    modem.SetFault(Spoil(emu::Fault::RawAnswer, 0, bytes{'O', 'k', '.', '.'}));
    std::string answer = "Ok..";
    EXPECT_TRUE(kernel.RawExchange(kReadItem64Frame, answer, false)) << kernel.GetLastError();
    EXPECT_EQ(answer, "Ok..");
}

TEST_F(EmulatedModem, RawExchangeDiscardsStaleInputFirst)
{
    modem.SetFault(Spoil(emu::Fault::RawAnswer, 0, bytes{'O', 'k', '.', '.'}));
    modem.SendUnsolicited({'x', 'y'});
    ASSERT_TRUE(WaitForInput(kernel.Handle, 2));
    std::string answer;
    EXPECT_TRUE(kernel.RawExchange(kReadItem64Frame, answer, false)) << kernel.GetLastError();
    EXPECT_EQ(answer, "Ok..");
}

TEST_F(EmulatedModem, SilentDeviceGivesNoAnswer)
{
    modem.SetFault(Spoil(emu::Fault::Silence));
    std::string answer;
    EXPECT_FALSE(kernel.RawExchange(kReadItem64Frame, answer, false));
    EXPECT_EQ(kernel.GetLastError(), "No answer");
    EXPECT_EQ(answer, "");
}

TEST_F(EmulatedModem, AbortDuringExpectedAnswerWaitStaysSet)
{
    modem.SetFault(Spoil(emu::Fault::Silence));
    kernel.StopTransfer();
    kernel.SetLastError("older failure");
    std::string answer = "Ok..";
    EXPECT_FALSE(kernel.RawExchange(kReadItem64Frame, answer, false));
    EXPECT_TRUE(kernel.Abort);
    EXPECT_EQ(kernel.GetLastError(), "older failure");
    EXPECT_EQ(answer, "Ok..");
}

// ---- RawExchange: an answer still on its way ----------------------------------------------

// Bytes the line brings some time after the request, on top of the bootloader's own answer.
struct LateBytes {
    int afterMs;
    bytes data;
};

struct LateCase {
    std::string name;
    emu::Fault rowAnswer; // how the bootloader answers the row
    std::vector<LateBytes> later;
    bool ok;
    std::string lastError; // it starts as "older failure"
};

void PrintTo(const LateCase &c, std::ostream *out)
{
    *out << c.name;
}

// A bootloader row "Ok..", answered in pieces: a beginning of the expected text is waited for
// (within the second-chance bound), anything else fails without waiting.
class LateRowAnswer : public EmulatedModem, public testing::WithParamInterface<LateCase> {
protected:
    const bytes kDataRow = {0x3A, 0x04, 0x00, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04, 0xE2}; // :0400100001020304E2
};

// The pieces come tens of ms apart, and the bound is 300 ms.
constexpr milliseconds kStallThatMattersToPieces{50};

TEST_P(LateRowAnswer, IsTakenWholeOrFailsWithWhatCame)
{
    const LateCase &c = GetParam();
    kernel.AnswerWaitMs = kModemAnswerWaitMs; // the bounds under test are the modem's own
    RunTimingCase(kStallThatMattersToPieces, [&] {
        modem.ClearFaults();
        modem.EnterBootloader();
        modem.ClearLog();
        std::string answer = "Done..";
        ASSERT_TRUE(kernel.RawExchange({0x50}, answer, false)) << kernel.GetLastError();
        modem.SetFault(c.rowAnswer);
        kernel.SetLastError("older failure");

        std::thread line([&] {
            const auto start = std::chrono::steady_clock::now();
            for (const LateBytes &late : c.later) {
                std::this_thread::sleep_until(start + milliseconds(late.afterMs));
                modem.SendUnsolicited(late.data);
            }
        });
        answer = "Ok..";
        const auto start = std::chrono::steady_clock::now();
        const bool ok = kernel.RawExchange(kDataRow, answer, false);
        const auto spent = std::chrono::steady_clock::now() - start;
        line.join();

        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(answer, "Ok..");
        EXPECT_EQ(kernel.GetLastError(), c.lastError);
        EXPECT_EQ(modem.BootRows(), std::vector<bytes>{kDataRow});
        EXPECT_LT(spent, std::chrono::seconds(2)); // 30 ms and the 300 ms bound, with room for a slow machine
    }, StallsOf(modem));
}

INSTANTIATE_TEST_SUITE_P(Pieces, LateRowAnswer,
    testing::Values(
        LateCase{"LastDotSixtyMsLate", Spoil(emu::Fault::TwoBursts, 60, {}, 3), {}, true, "older failure"},
        LateCase{"SecondHalfTwoHundredMsLate", Spoil(emu::Fault::TwoBursts, 200, {}, 2), {}, true, "older failure"},
        LateCase{"BeginningThenSilence", Spoil(emu::Fault::RawAnswer, 0, {'O', 'k'}), {}, false, "Read port error <Ok>!"},
        // A wrong beginning is not waited on: what comes later is no part of the failure.
        LateCase{"WrongBeginning", Spoil(emu::Fault::RawAnswer, 0, {'E', 'r'}), {{150, {'.', '.'}}}, false,
                 "Read port error <Er>!"},
        LateCase{"BeginningTurnsWrong", Spoil(emu::Fault::RawAnswer, 0, {'O'}), {{100, {'x'}}, {250, {'k', '.', '.'}}},
                 false, "Read port error <Ox>!"},
        // The rest must be in by the bound; a device still trickling then is cut.
        LateCase{"TrickleBeyondTheBound", Spoil(emu::Fault::RawAnswer, 0, {'O'}), {{150, {'k'}}, {700, {'.', '.'}}},
                 false, "Read port error <Ok>!"}),
    [](const auto &info) { return info.param.name; });

TEST_F(EmulatedModem, AnswerBeginningThenSilenceWaitsTheWholeSecondChance)
{
    modem.EnterBootloader();
    modem.SetFault(Spoil(emu::Fault::RawAnswer, 0, bytes{'D', 'o', 'n'}));
    std::string answer = "Done..";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(kernel.RawExchange({0x50}, answer, false));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));
    EXPECT_EQ(kernel.GetLastError(), "Read port error <Don>!");
}

} // namespace
