// A line full of noise: random bytes reach the host before, inside and after the modem's
// answers while the window reads and writes. Each operation ends within its bound with one of
// the known texts; the page never shows a value the modem does not hold; once the line is
// quiet again the same read works.
#include <QElapsedTimer>

#include <sys/ioctl.h>

#include <iostream>
#include <map>

#include "tests/faults/eventwait.h"
#include "tests/faults/linenoise.h"
#include "tests/faults/paramspage.h"
#include "tests/ui/connectedfixture.h"

namespace {

constexpr uint32_t kSeed = 7477;
constexpr int kOperations = 30;
// Generous: "Считать" is six exchanges, each collecting for 1 s at the most.
constexpr qint64 kOperationBoundMs = 15000;

class NoisyLineTest : public ReadPageFixture {
protected:

    // Runs one button's operation; its status text, after checking its time and the page.
    std::string Operate(const QString &button)
    {
        QElapsedTimer clock;
        clock.start();
        Click(button);
        EXPECT_LT(clock.elapsed(), kOperationBoundMs) << button.toStdString();
        EXPECT_EQ(ShownParameters(*form), modemValues) << "after " << button.toStdString() << ": " << Status(1).toStdString();
        return Status(1).toStdString();
    }

    int QueuedTowardsModem() const
    {
        int queued = 0;
        return ::ioctl(pty.master, FIONREAD, &queued) == 0 ? queued : -1;
    }

    // An operation may give up before the modem has answered it. That late answer belongs to
    // the noisy line, so it goes (or is lost to a full line) before the noise stops.
    void StopOnceAnswered(LineNoise &noise)
    {
        // The queue first: bytes gone from it are already in the modem's hands.
        EXPECT_TRUE(WaitUntil([&] { return QueuedTowardsModem() == 0 && modem->Idle(); }, kOperationBoundMs));
        noise.Stop();
    }
};

TEST_F(NoisyLineTest, BurstsAtRandomMomentsEndInKnownTexts)
{
    // The modem answers as over a real line: after a moment's thought, at 19200 baud, so that
    // noise falls before its answers and into them as well as after.
    modem->SetTurnaroundMs(10);
    modem->SetBaudPacing(19200);
    LineNoise noise(pty.master, NoisePattern{1, 6, 20, 600}, kSeed);
    noise.Start();
    const std::set<std::string> known = ParameterOutcomeTexts(PortName());
    std::map<std::string, int> seen;
    for (int i = 0; i < kOperations; ++i) {
        const std::string status = Operate(i % 2 == 0 ? "ReadBtn" : "LM_btn_NID");
        EXPECT_TRUE(known.count(status)) << "\"" << status << "\"";
        ++seen[status];
    }
    StopOnceAnswered(noise);
    ASSERT_GT(noise.BytesSent(), 0u);
    for (const auto &[text, count] : seen) std::cout << "  " << count << "\t" << text << "\n";

    EXPECT_EQ(Operate("ReadBtn"), "Reading done");
    EXPECT_EQ(Operate("LM_btn_NID"), "Writing done");
}

struct EndlessCase {
    const char *name;
    NoisePattern pattern;
};

std::ostream &operator<<(std::ostream &out, const EndlessCase &c) { return out << c.name; }

class EndlessNoiseTest : public NoisyLineTest, public ::testing::WithParamInterface<EndlessCase> {};

// A line that never falls silent for 30 ms would keep an answer coming for ever: the
// collecting stops at its bound in time or in size.
TEST_P(EndlessNoiseTest, ReadEndsAtTheCollectingBound)
{
    LineNoise noise(pty.master, GetParam().pattern, kSeed);
    noise.Start();
    EXPECT_EQ(Operate("ReadBtn"), "Too long device answer");
    StopOnceAnswered(noise);
    EXPECT_EQ(Operate("ReadBtn"), "Reading done");
}

INSTANTIATE_TEST_SUITE_P(
    Line, EndlessNoiseTest,
    ::testing::Values(EndlessCase{"TrickleFasterThanThePoll", NoisePattern{1, 1, 5, 5}},
                      EndlessCase{"Flood", NoisePattern{64, 64, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
