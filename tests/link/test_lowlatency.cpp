// Low-latency mode asked of the driver on open and given back on close.
#include <gtest/gtest.h>

#include <linux/serial.h>

#include <cerrno>
#include <string>

#include "link/kernelunit_v2.h"
#include "tests/fixtures/ptypair.h"
#include "tests/link/serialinfo_driver.h"

namespace {

struct LatencyCase {
    std::string name;
    int foundFlags;   // the driver's flags before the open
    int refusal;      // errno of a refused set, 0: the driver takes it
    int flagsOpen;    // the driver's flags while the port is open
    int flagsClosed;  // and after the close
    int sets;         // TIOCSSERIAL requests that reached the driver
};

class LowLatencyTest : public testing::TestWithParam<LatencyCase> {
protected:
    void TearDown() override { StopServingSerialInfo(); }
    PtyPair pty;
};

TEST_P(LowLatencyTest, AskedOnOpenGivenBackOnClose)
{
    const LatencyCase &c = GetParam();
    ServeSerialInfo(pty.slavePath, c.foundFlags, c.refusal);
    TExchangeKernel kernel;
    ASSERT_TRUE(kernel.Open(pty.slavePath)) << kernel.GetLastError();
    EXPECT_EQ(ServedSerialFlags(), c.flagsOpen);
    kernel.Close();
    EXPECT_EQ(ServedSerialFlags(), c.flagsClosed);
    EXPECT_EQ(SerialInfoSets(), c.sets);
}

constexpr int kLow = ASYNC_LOW_LATENCY;
constexpr int kSkipTest = ASYNC_SKIP_TEST; // another flag the driver holds, kept as it is

INSTANTIATE_TEST_SUITE_P(
    Drivers, LowLatencyTest,
    testing::Values(LatencyCase{"DriverTakesIt", 0, 0, kLow, 0, 2},
                    LatencyCase{"OtherFlagsKept", kSkipTest, 0, kSkipTest | kLow, kSkipTest, 2},
                    LatencyCase{"AlreadyLowIsLeftAlone", kLow, 0, kLow, kLow, 0},
                    LatencyCase{"RefusedStillOpens", 0, EPERM, 0, 0, 1},
                    LatencyCase{"UnsupportedStillOpens", 0, EINVAL, 0, 0, 1}),
    [](const auto &info) { return info.param.name; });

// A pty has no serial information at all: the open works as before.
TEST(LowLatency, TerminalWithoutSerialInformationOpens)
{
    PtyPair pty;
    TExchangeKernel kernel;
    EXPECT_TRUE(kernel.Open(pty.slavePath)) << kernel.GetLastError();
}

} // namespace
