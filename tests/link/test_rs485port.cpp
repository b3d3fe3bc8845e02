// A port's RS-485 mode set on open, read back, and given back on close.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "emulator/modememulator.h"
#include "link/kernelunit_v2.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/ptypair.h"
#include "tests/link/rs485_driver.h"

namespace {

constexpr __u32 kOn = SER_RS485_ENABLED;
constexpr __u32 kRtsOnSend = SER_RS485_RTS_ON_SEND;
constexpr __u32 kRtsAfterSend = SER_RS485_RTS_AFTER_SEND;
// What a device tree sets for a transceiver that hears itself and terminates the bus.
constexpr __u32 kTreeFlags = SER_RS485_RX_DURING_TX | SER_RS485_TERMINATE_BUS;

// A zero-initialised record with only the flags and the two RTS delays set.
serial_rs485 Record(__u32 flags, __u32 before = 0, __u32 after = 0)
{
    serial_rs485 record{};
    record.flags = flags;
    record.delay_rts_before_send = before;
    record.delay_rts_after_send = after;
    return record;
}

struct PortCase {
    std::string name;
    serial_rs485 found;
    Rs485Wish wish;
    int refusal;           // errno of a refused set, 0: the driver takes it
    serial_rs485 whileOpen; // the driver's record while the port is open
    int sets;              // sets that reached the driver, the close's included
    std::string note;
};

class Rs485PortTest : public testing::TestWithParam<PortCase> {
protected:
    // TearDown stops the served record even when an assertion ends the test early.
    void TearDown() override { StopServingRs485(); }
    PtyPair pty;
};

TEST_P(Rs485PortTest, SetOnOpenAndGivenBackOnClose)
{
    const PortCase &c = GetParam();
    // The pty slave is made to report the found record and, with a non-zero refusal, to refuse
    // sets with that errno.
    ServeRs485(pty.slavePath, c.found, c.refusal);
    TExchangeKernel kernel;
    kernel.Rs485 = c.wish;
    ASSERT_TRUE(kernel.Open(pty.slavePath)) << kernel.GetLastError();
    EXPECT_EQ(kernel.OpenNote, c.note);
    const serial_rs485 open = ServedRs485();
    EXPECT_EQ(open.flags, c.whileOpen.flags);
    EXPECT_EQ(open.delay_rts_before_send, c.whileOpen.delay_rts_before_send);
    EXPECT_EQ(open.delay_rts_after_send, c.whileOpen.delay_rts_after_send);
    // Closing must give back the found record in every case, whether the open changed it, left it
    // alone or was refused.
    kernel.Close();
    const serial_rs485 closed = ServedRs485();
    EXPECT_EQ(closed.flags, c.found.flags);
    EXPECT_EQ(closed.delay_rts_before_send, c.found.delay_rts_before_send);
    EXPECT_EQ(closed.delay_rts_after_send, c.found.delay_rts_after_send);
    EXPECT_EQ(Rs485Sets(), c.sets);
}

// Nothing is set when the wish is Keep or the found record already matches. A taken change costs
// two sets: one on open, and one on close to give the found record back. A refused set counts once
// and nothing is given back. A refusal still lets Open succeed with a note: ENOTTY reads as the
// driver having no RS-485 mode, and any other errno reads as its system text. A delay the driver
// cuts, here from 500 to 100 ms, is named in OpenNote.
INSTANTIATE_TEST_SUITE_P(
    Drivers, Rs485PortTest,
    testing::Values(
        PortCase{"KeepTouchesNothing", Record(kOn | kTreeFlags | kRtsAfterSend, 1, 1), {}, 0,
                 Record(kOn | kTreeFlags | kRtsAfterSend, 1, 1), 0, ""},
        PortCase{"OnKeepsTheTreesFlags", Record(kTreeFlags | kRtsAfterSend), {Rs485Switch::On, true, 2, 3}, 0,
                 Record(kOn | kTreeFlags | kRtsOnSend, 2, 3), 2, ""},
        PortCase{"OffOnAPortSwitchedOn", Record(kOn | kTreeFlags | kRtsOnSend, 4, 4), {Rs485Switch::Off, {}, {}, {}}, 0,
                 Record(kTreeFlags | kRtsOnSend, 4, 4), 2, ""},
        PortCase{"AlreadyAsAskedIsLeftAlone", Record(kOn | kTreeFlags | kRtsOnSend, 2, 0), {Rs485Switch::On, true, 2, {}},
                 0, Record(kOn | kTreeFlags | kRtsOnSend, 2, 0), 0, ""},
        PortCase{"DelayCutByTheDriverIsSaid", Record(kRtsOnSend), {Rs485Switch::On, {}, 500, {}}, 0,
                 Record(kOn | kRtsOnSend, 100, 0), 2, "delay before send 100 ms, not 500"},
        PortCase{"LevelTheDriverChoseIsSaid", Record(0), {Rs485Switch::On, false, {}, {}}, 0,
                 Record(kOn | kRtsAfterSend), 2, ""},
        PortCase{"UartWithoutTheMode", Record(0), {Rs485Switch::On, {}, {}, {}}, ENOTTY, Record(0), 1,
                 "RS-485 mode refused: the driver has none"},
        PortCase{"RefusedStillOpens", Record(kTreeFlags), {Rs485Switch::On, {}, {}, {}}, EPERM, Record(kTreeFlags), 1,
                 "RS-485 mode refused: Operation not permitted"}),
    [](const auto &info) { return info.param.name; });

// A pty, like a USB adapter, has no RS-485 mode: "on" is said to be the port's own business,
// and the line works as before.
class Rs485WithoutModeTest : public testing::TestWithParam<std::pair<Rs485Switch, std::string>> {};

TEST_P(Rs485WithoutModeTest, LineStillWorks)
{
    PtyPair pty;
    emu::ModemEmulator modem{pty.master};
    // Item 64 is the address 0x40 that the read below asks for, and it holds two bytes.
    modem.SetItem(64, {0x34, 0x12});
    modem.Start();
    TExchangeKernel kernel;
    kernel.Rs485.mode = GetParam().first;
    ASSERT_TRUE(kernel.Open(pty.slavePath)) << kernel.GetLastError();
    // Only On gets a note; Off and Keep open without one, as the cases below give.
    EXPECT_EQ(kernel.OpenNote, GetParam().second);
    // Set after Open and before the read, the patient answer wait keeps a busy machine from
    // failing the read on time.
    kernel.AnswerWaitMs = kPatientAnswerWaitMs;
    bytes data;
    EXPECT_TRUE(kernel.ReadBlock(0x40, 1, data)) << kernel.GetLastError();
    EXPECT_EQ(data, (bytes{0x34, 0x12}));
    kernel.Close();
    modem.Stop();
}

INSTANTIATE_TEST_SUITE_P(Modes, Rs485WithoutModeTest,
                         testing::Values(std::pair{Rs485Switch::On, std::string("this port switches direction by itself")},
                                         std::pair{Rs485Switch::Off, std::string()},
                                         std::pair{Rs485Switch::Keep, std::string()}),
                         [](const auto &info) {
                             return info.param.first == Rs485Switch::On    ? std::string("On")
                                    : info.param.first == Rs485Switch::Off ? std::string("Off")
                                                                           : std::string("Keep");
                         });

} // namespace
