// --answer-wait and --retries of the lora-modem binary against an emulated modem that is slow,
// silent or garbled, and the messages that name the port and the address.
#include <ostream>

#include "tests/cli/climodem.h"
#include "tests/fixtures/modemfault.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/timingcase.h"

namespace {

struct WaitCase {
    const char *name;
    emu::Fault fault;
    std::vector<std::string> options; // before the command
    int status;
    std::string out;
    std::string err; // "%P" stands for the port
    size_t requests; // frames the modem received; get reads four blocks when all goes well
};

std::ostream &operator<<(std::ostream &out, const WaitCase &c) { return out << c.name; }

// The modem's own 30 ms is the default under test here.
class AnswerWaitTest : public CliModemTest, public ::testing::WithParamInterface<WaitCase> {
protected:
    AnswerWaitTest() { patientAnswerWait = false; }
};

// A late answer turns on a few tens of ms.
constexpr std::chrono::milliseconds kStallThatMatters{20};

TEST_P(AnswerWaitTest, WaitsAndAsksAgainAsToldAndSaysWhere)
{
    const WaitCase &c = GetParam();
    RunTimingCase(kStallThatMatters, [&] {
        modem.ClearLog();
        modem.SetFault(c.fault);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"get", "lorawan.class"});
        const CliRun run = Run(args);
        std::string err = c.err;
        if (const size_t at = err.find("%P"); at != std::string::npos) err.replace(at, 2, pty.slavePath);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, err);
        EXPECT_EQ(modem.ReceivedFrames().size(), c.requests);
    }, StallsOf(modem));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, AnswerWaitTest,
    ::testing::Values(
        WaitCase{"SilentModemAskedThreeTimes", ModemFault(emu::Fault::Silence), {}, 1, "",
                 "lora-modem: No device data (%P, address 85, no answer within 30 ms)\n", 3},
        WaitCase{"LongerWaitIsNamed", ModemFault(emu::Fault::Silence), {"--answer-wait", "100", "--retries", "0"}, 1, "",
                 "lora-modem: No device data (%P, address 85, no answer within 100 ms)\n", 1},
        WaitCase{"AddressIsNamed", ModemFault(emu::Fault::Silence), {"--address", "17", "--retries", "1"}, 1, "",
                 "lora-modem: No device data (%P, address 17, no answer within 30 ms)\n", 2},
        WaitCase{"SlowModemTooLateForTheDefault", ModemFault(emu::Fault::Delay, 100), {"--retries", "0"}, 1, "",
                 "lora-modem: No device data (%P, address 85, no answer within 30 ms)\n", 1},
        WaitCase{"SlowModemWithinALongerWait", ModemFault(emu::Fault::Delay, 45), {"--answer-wait", "250", "--retries", "0"},
                 0, "lorawan.class=A\n", "", 4},
        WaitCase{"LostAnswerAskedAgain", ModemFault(emu::Fault::Silence, 0, 0, 1), {}, 0, "lorawan.class=A\n", "", 5},
        WaitCase{"GarbledAnswerAskedAgain", ModemFault(emu::Fault::WrongCrc, 0, 0, 2), {}, 0, "lorawan.class=A\n", "", 6},
        WaitCase{"GarbledBeyondTheRetries", ModemFault(emu::Fault::WrongCrc), {"--retries", "1"}, 1, "",
                 "lora-modem: Wrong CRC16 (modbus) (%P, address 85)\n", 2},
        WaitCase{"RefusalNotAskedAgain", ModemFault(emu::Fault::DeviceError, -9), {}, 1, "",
                 "lora-modem: Bad address (%P, address 85)\n", 1}),
    [](const auto &info) { return std::string(info.param.name); });

// Out of range: bad usage, nothing sent.
class AnswerWaitRefusedTest : public CliModemTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(AnswerWaitRefusedTest, IsBadUsage)
{
    std::vector<std::string> args = GetParam();
    args.insert(args.end(), {"get", "lorawan.class"});
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(NothingReceived());
}

INSTANTIATE_TEST_SUITE_P(Cli, AnswerWaitRefusedTest,
                         ::testing::Values(std::vector<std::string>{"--answer-wait", "29"},
                                           std::vector<std::string>{"--answer-wait", "2001"},
                                           std::vector<std::string>{"--retries", "-1"},
                                           std::vector<std::string>{"--retries", "11"}));

// A write whose answer is lost may have taken: it is never sent twice. The read-back that checks
// it is a read like any other and is asked again.
class WriteRetryTest : public CliModemTest {
protected:
    // How many answers set gives before the write's, learnt from a clean run.
    int AnswersBeforeTheWrite()
    {
        const CliRun clean = Run({"--quiet", "set", "lorawan.class=C"});
        EXPECT_EQ(clean.status, 0) << clean.err;
        const std::vector<bytes> frames = modem.ReceivedFrames();
        int before = 0;
        while (before < static_cast<int>(frames.size()) && frames[static_cast<size_t>(before)].at(3) != 0x05) ++before;
        EXPECT_EQ(Writes().size(), 1u);
        modem.SetItem(195, {0}); // back to class A (item 195 holds the class)
        modem.ClearLog();
        return before;
    }
};

TEST_F(WriteRetryTest, LostWriteAnswerIsNotSentAgain)
{
    const int before = AnswersBeforeTheWrite();
    modem.SetFault(ModemFault(emu::Fault::Silence, 0, before, 1));
    const CliRun run = Run({"--quiet", "set", "lorawan.class=C"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Writes().size(), 1u);
    EXPECT_NE(run.err.find("No device data (" + pty.slavePath + ", address 85, no answer within " +
                           std::to_string(kPatientAnswerWaitMs) + " ms)"),
              std::string::npos)
        << run.err;
}

TEST_F(WriteRetryTest, LostReadBackAnswerIsAskedAgain)
{
    const int before = AnswersBeforeTheWrite();
    modem.SetFault(ModemFault(emu::Fault::Silence, 0, before + 1, 1));
    const CliRun run = Run({"--quiet", "set", "lorawan.class=C"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Writes().size(), 1u);
    EXPECT_EQ(run.err, "");
}

} // namespace
