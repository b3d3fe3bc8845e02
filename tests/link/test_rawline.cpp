/*
 * Drives the host-side TExchangeKernel over a pty while the test writes and reads the master end
 * as the line. The cases cover the write packet size limit, a line that never falls quiet, stale
 * input before a request, write-only RawExchange, and ReadDMA's byte counts, abort flag and
 * reopen. Open in SetUp must succeed before any case runs. Arrive makes a case wait until its
 * bytes are readable by the kernel.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "link/kernelunit_v2.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/ptypair.h"
#include "tests/link/lineprobe.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The host's kernel on a pty slave; the test itself plays the line on the master.
class PlainLine : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kernel.Open(pty.slavePath)); }

    // Bytes put on the line, once the kernel's side can see them.
    void Arrive(const bytes &data)
    {
        WriteBytes(pty.master, data);
        ASSERT_TRUE(WaitForInput(kernel.Handle, static_cast<int>(data.size())));
    }

    // Members are destroyed in reverse order, so the kernel goes before the pty it has open.
    PtyPair pty;
    TExchangeKernel kernel;
};

// ---- Exchange limits -----------------------------------------------------------------------

TEST_F(PlainLine, WriteDataOverPacketLimitIsRefusedBeforeSending)
{
    // 250 bytes is one more than a packet can carry. The call fails before any write, leaves the
    // data as given, and the master sees no byte within 100 ms.
    bytes data(250, 0x11);
    EXPECT_FALSE(kernel.WriteBlock(0x40, 1, data));
    EXPECT_EQ(kernel.GetLastError(), "Too long data for packet");
    EXPECT_EQ(data, bytes(250, 0x11));
    EXPECT_EQ(ReadBytes(pty.master, 1, milliseconds(100)), bytes{});
}

TEST_F(PlainLine, WriteDataAtPacketLimitGoesOutInOneFrame)
{
    bytes data(249, 0x11);
    EXPECT_FALSE(kernel.WriteBlock(0x40, 1, data));
    EXPECT_EQ(kernel.GetLastError(), "No device data");
    // Asking for 260 bytes shows that exactly 259 went out: slave and function, the 255-byte
    // packet, and two CRC bytes. Nobody answers, hence "No device data".
    const bytes frame = ReadBytes(pty.master, 260, milliseconds(300));
    ASSERT_EQ(frame.size(), 259u);
    EXPECT_EQ(bytes(frame.begin(), frame.begin() + 7), (bytes{0x55, 0x2B, 0xC0, 0x05, 0xFF, 0x40, 0x01}));
    EXPECT_EQ(bytes(frame.begin() + 7, frame.begin() + 256), bytes(249, 0x11));
}

TEST_F(PlainLine, LineThatNeverFallsSilentIsCutOff)
{
    // A byte every 10 ms: never a silence as long as the answer wait (a patient one, so that a
    // busy machine cannot make one), yet too few bytes for the size limit.
    kernel.AnswerWaitMs = kPatientAnswerWaitMs;
    std::atomic<bool> stop{false};
    // The thread stops by itself after six seconds even if the flag is never set. It must be
    // joined before the test ends, because destroying a joinable std::thread terminates the
    // program.
    std::thread chatter([&] {
        const auto end = Clock::now() + std::chrono::seconds(6);
        while (!stop && Clock::now() < end) {
            WriteBytes(pty.master, {0x55});
            std::this_thread::sleep_for(milliseconds(10));
        }
    });
    const auto start = Clock::now();
    bytes data{0xEE};
    const bool ok = kernel.ReadBlock(0x40, 1, data);
    const auto spent = Clock::now() - start;
    stop = true;
    chatter.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(kernel.GetLastError(), "Too long device answer");
    EXPECT_EQ(data, bytes{0xEE});
    // The five-second bound shows the read was cut off rather than lasting until the chatter's
    // six-second end.
    EXPECT_LT(spent, std::chrono::seconds(5));
}

TEST_F(PlainLine, StaleInputIsDiscardedBeforeTheRequest)
{
    Arrive({0x55, 0x2B, 0xC0, 0x06, 0x05, 0x00, 0xCB, 0x49, 0x11}); // a status answer nobody asked for
    bytes data{0xEE};
    // The waiting answer is dropped when the request goes out, so the read finds nothing and fails
    // without touching data.
    EXPECT_FALSE(kernel.ReadBlock(0x40, 1, data));
    EXPECT_EQ(kernel.GetLastError(), "No device data");
    EXPECT_EQ(data, bytes{0xEE});
}

// ---- RawExchange ---------------------------------------------------------------------------

TEST_F(PlainLine, RawExchangeWithoutAnswerOnlyWrites)
{
    kernel.SetLastError("older failure");
    std::string answer;
    // With the third argument true, the bytes are only written: no answer is awaited, the answer
    // stays empty and the earlier error text is kept.
    EXPECT_TRUE(kernel.RawExchange({0x49, 0x00, 0xFF}, answer, true));
    EXPECT_EQ(answer, "");
    EXPECT_EQ(kernel.GetLastError(), "older failure");
    EXPECT_EQ(ReadBytes(pty.master, 3), (bytes{0x49, 0x00, 0xFF}));
}

// ---- ReadDMA -------------------------------------------------------------------------------

TEST_F(PlainLine, ReadDmaOneByteLeavesTheRestWaiting)
{
    Arrive({1, 2, 3, 4, 5});
    bytes data;
    // true takes a single byte; the next call with false takes all four that remain.
    ASSERT_TRUE(kernel.ReadDMA(data, 0, true));
    EXPECT_EQ(data, bytes{1});
    ASSERT_TRUE(kernel.ReadDMA(data, 0, false));
    EXPECT_EQ(data, (bytes{2, 3, 4, 5}));
}

TEST_F(PlainLine, ReadDmaWithNothingWaitingChangesNothing)
{
    kernel.SetLastError("older failure");
    bytes data{0xEE};
    // A read with nothing waiting fails, but it neither clears the buffer nor sets an error text.
    EXPECT_FALSE(kernel.ReadDMA(data, 0, false));
    EXPECT_EQ(data, bytes{0xEE});
    EXPECT_EQ(kernel.GetLastError(), "older failure");
}

TEST_F(PlainLine, ReadDmaConsumesAbortAndLeavesTheBytes)
{
    Arrive({7, 8});
    // StopTransfer raises Abort. The next ReadDMA fails on it, clears it and leaves the two bytes
    // for the call after.
    kernel.StopTransfer();
    bytes data{0xEE};
    EXPECT_FALSE(kernel.ReadDMA(data, 0, false));
    EXPECT_FALSE(kernel.Abort);
    EXPECT_EQ(data, bytes{0xEE});
    ASSERT_TRUE(kernel.ReadDMA(data, 0, false));
    EXPECT_EQ(data, (bytes{7, 8}));
}

TEST_F(PlainLine, ReadDmaAfterCloseAndOpenReadsNormally)
{
    // After a reopen, Abort must read clear and the new handle must read normally.
    kernel.Close();
    ASSERT_TRUE(kernel.Open(pty.slavePath));
    Arrive({0x41, 0x42, 0x43});
    bytes data;
    ASSERT_TRUE(kernel.ReadDMA(data, 30, false));
    EXPECT_EQ(data, (bytes{0x41, 0x42, 0x43}));
    EXPECT_FALSE(kernel.Abort);
}

} // namespace
