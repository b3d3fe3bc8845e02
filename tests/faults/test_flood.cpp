// A flood: the device sends without a pause while the listener runs. The window keeps at most
// the listener's line cap, its memory stays bounded, and the ticks keep their pace.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>

#include <algorithm>
#include <iostream>

#include "device/hextext.h"
#include "tests/faults/eventwait.h"
#include "tests/faults/linenoise.h"
#include "tests/faults/processmemory.h"
#include "tests/ui/connectedfixture.h"

namespace {

constexpr uint32_t kSeed = 1111;
constexpr NoisePattern kFlood{256, 256, 0, 0};
constexpr int kLineCap = 5000;

class FloodTest : public ConnectedFormFixture {
protected:
    QPlainTextEdit *Output() { return Find<QPlainTextEdit>("LM_Lmemo_listen"); }
    int LineCounter() { return Tag(Find<QPushButton>("LM_btn_listenport")); }
    QStringList Lines() { return Output()->toPlainText().split('\n'); }
};

// Plain mode at its own 500 ms: every tick takes all that waits, one line per tick.
TEST_F(FloodTest, PlainListenerTakesOneLinePerTick)
{
    constexpr int kTicks = 8;
    LineNoise flood(pty.master, kFlood, kSeed, true);
    const size_t residentBefore = ResidentBytes();
    ResetPeakResident();
    Click("LM_btn_listenport");
    flood.Start();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(WaitUntil([&] { return LineCounter() > kTicks; }, 8 * kTicks * 500)) << LineCounter();
    std::cout << "  " << kTicks << " ticks in " << clock.elapsed() << " ms, " << flood.BytesSent() << " bytes sent\n";
    Click("LM_btn_listenport");
    flood.Stop();

    // Read from the bottom up, the lines hold every byte sent, in order, none twice.
    const QStringList lines = Lines();
    ASSERT_GE(lines.size(), kTicks);
    static const QRegularExpression line(QStringLiteral("^(\\d+)\\. ([0-9A-F]{2}( [0-9A-F]{2})*)$"));
    bytes shown;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QRegularExpressionMatch match = line.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].left(80).toStdString();
        EXPECT_EQ(match.captured(1).toInt(), lines.size() - i) << "numbered from 1 at the bottom";
        bytes data;
        ASSERT_TRUE(HexTextToBytes(match.captured(2).toStdString(), data));
        shown.insert(shown.end(), data.begin(), data.end());
    }
    const bytes sent = flood.Sent();
    ASSERT_LE(shown.size(), sent.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), sent.begin()));
    EXPECT_LT(PeakGrowth(residentBefore), kMemoryGrowthBound);
}

// Echo mode at its fastest, on an output already at the cap: every line in drops the oldest.
TEST_F(FloodTest, EchoListenerAtTheCapKeepsItsPaceAndItsSize)
{
    constexpr int kTicks = 600;
    Find<QLineEdit>("LM_Edit_ECHO_TOut")->setText("5");
    Find<QLineEdit>("LM_Edit_ECHO_ReadSleep")->setText("5");
    Find<QCheckBox>("LM_ECHOModCheck")->click();
    Click("LM_btn_listenport");
    QStringList old;
    for (int i = kLineCap; i >= 1; --i) old << "old " + QString::number(i);
    Output()->setPlainText(old.join('\n'));

    LineNoise flood(pty.master, kFlood, kSeed);
    const size_t residentBefore = ResidentBytes();
    ResetPeakResident();
    flood.Start();
    QElapsedTimer clock;
    clock.start();
    qint64 halfway = 0;
    int mostLines = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            mostLines = std::max(mostLines, Output()->document()->blockCount());
            if (!halfway && LineCounter() > kTicks / 2) halfway = clock.elapsed();
            return LineCounter() > kTicks;
        },
        60000))
        << LineCounter();
    const qint64 whole = clock.elapsed();
    const int ticks = LineCounter() - 1; // stopping sets the counter back
    Click("LM_btn_listenport");
    flood.Stop();
    std::cout << "  " << kTicks << " ticks: first half " << halfway << " ms, second half " << whole - halfway
              << " ms; resident " << ResidentBytes() / kMiB << " MiB, peak " << PeakResidentBytes() / kMiB
              << " MiB, before " << residentBefore / kMiB << " MiB\n";

    EXPECT_EQ(mostLines, kLineCap);
    EXPECT_EQ(Output()->document()->blockCount(), kLineCap);
    // Each tick puts two lines in and so drops the two oldest.
    const QStringList lines = Lines();
    const auto added = lines.size() - lines.filter(QRegularExpression("^old ")).size();
    EXPECT_EQ(added, 2 * ticks);
    EXPECT_EQ(lines.last().toStdString(), "old " + std::to_string(added + 1));
    EXPECT_LT(whole - halfway, 4 * halfway + 1000) << "the ticks slowed down as the output filled";
    EXPECT_LT(PeakGrowth(residentBefore), kMemoryGrowthBound);
}

} // namespace
