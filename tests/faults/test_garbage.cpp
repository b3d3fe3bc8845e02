// Thousands of seeded garbage answers, each put on a pty in place of the modem's answer to a
// block read or an item write: a sound answer must be taken exactly, anything else must fail
// with one of the link's texts, within the bound on collecting, and leave the data alone.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "device/hextext.h"
#include "emulator/modememulator.h"
#include "link/kernelunit_v2.h"
#include "tests/faults/garbageanswers.h"
#include "tests/faults/knowntexts.h"
#include "tests/fixtures/patientwait.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/timingcase.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kAddress = 0x55;
constexpr uint32_t kSeed = 20240514;
constexpr int kLanes = 10; // exchanges mostly wait, so lines run side by side
constexpr size_t kAnswersPerLane = 100;
// Generous: collecting stops after 1 s and two answer waits.
constexpr auto kExchangeBound = std::chrono::seconds(5);

// The two exchanges under test, with the data each starts from.
struct ExchangeKind {
    const char *name;
    std::function<bool(TExchangeKernel &, bytes &)> exchange;
    bytes dataIn;
};

std::ostream &operator<<(std::ostream &out, const ExchangeKind &kind) { return out << kind.name; }

struct Outcome {
    GarbageAnswer answer;
    std::string portName;
    bool ok = false;
    bytes data;
    std::string error;
    Clock::duration took{};
    std::string stallNote; // when the emulator stalled while it was put on the line
};

std::string Hex(const bytes &data)
{
    std::string text;
    BytesToHexText(text, data, data.size(), " ");
    return text;
}

// Whether the host made of outcome what it must: a sound answer taken exactly, anything else
// failed with a known text, the data left alone.
bool AsItMustBe(const Outcome &outcome, const ExchangeKind &kind)
{
    const std::optional<bytes> sound = SoundAnswerResult(outcome.answer.frame, kAddress);
    if (outcome.ok) return sound && outcome.data == *sound;
    return !sound && ExchangeFailureTexts(outcome.portName).count(outcome.error) && outcome.data == kind.dataIn;
}

// A busy machine can keep the emulator from answering for longer than the answer wait; its
// answer then lands in the next exchange.
constexpr std::chrono::milliseconds kStallThatMatters{100};
constexpr std::chrono::milliseconds kLateAnswerLands{1500};
constexpr int kAttempts = 3;

// One line of its own: a pty, the modem emulator on its master, a kernel on its slave. An
// answer whose outcome a stall of the emulator (during it or the one before) may have spoilt
// is put on the line again, up to three times in all.
std::vector<Outcome> RunLane(const ExchangeKind &kind, uint32_t seed)
{
    PtyPair pty;
    emu::ModemEmulator modem(pty.master);
    modem.Start();
    TExchangeKernel kernel;
    if (!kernel.Open(pty.slavePath)) throw std::runtime_error(kernel.GetLastError());
    kernel.AnswerWaitMs = kPatientAnswerWaitMs;
    GarbageAnswers answers(kAddress, seed);
    std::vector<Outcome> outcomes;
    std::chrono::milliseconds previousStall{0};
    for (size_t i = 0; i < kAnswersPerLane; ++i) {
        const GarbageAnswer answer = answers.Next();
        Outcome outcome;
        for (int attempt = 1;; ++attempt) {
            outcome = Outcome{};
            outcome.answer = answer;
            outcome.portName = kernel.PortName;
            emu::Fault fault;
            fault.kind = emu::Fault::RawAnswer;
            fault.data = answer.frame;
            fault.count = 1;
            modem.SetFault(fault);
            modem.ClearStalls();
            outcome.data = kind.dataIn;
            const auto start = Clock::now();
            outcome.ok = kind.exchange(kernel, outcome.data);
            outcome.took = Clock::now() - start;
            outcome.error = kernel.GetLastError();
            const std::chrono::milliseconds ownStall = modem.LongestStall();
            const std::chrono::milliseconds stall = std::max(previousStall, ownStall);
            previousStall = ownStall;
            if (AsItMustBe(outcome, kind)) break;
            // An answer the emulator got out late lands by now; the next request drops it.
            std::this_thread::sleep_for(kLateAnswerLands);
            const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(modem.LastAnswerAt() - start);
            const std::chrono::milliseconds worst = std::max(stall, late);
            if (worst <= kStallThatMatters) break;
            outcome.stallNote = NoteStall(worst, kStallThatMatters);
            if (attempt == kAttempts) break;
            previousStall = {};
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

class GarbageAnswerTest : public ::testing::TestWithParam<ExchangeKind> {};

TEST_P(GarbageAnswerTest, TakenExactlyOrFailedWithAKnownText)
{
    std::vector<std::future<std::vector<Outcome>>> lanes;
    for (int lane = 0; lane < kLanes; ++lane)
        lanes.push_back(std::async(std::launch::async, RunLane, GetParam(), kSeed + uint32_t(lane)));

    std::map<std::string, int> seen; // failure text, or "taken", and how often
    for (auto &lane : lanes) {
        for (const Outcome &outcome : lane.get()) {
            const std::string what = std::string(outcome.answer.kind) + ": " + Hex(outcome.answer.frame) +
                                     (outcome.stallNote.empty() ? "" : " (" + outcome.stallNote + ")");
            const std::optional<bytes> sound = SoundAnswerResult(outcome.answer.frame, kAddress);
            EXPECT_EQ(outcome.ok, sound.has_value()) << what << " -> " << outcome.error;
            if (outcome.ok && sound) {
                EXPECT_EQ(outcome.data, *sound) << what;
            } else if (!outcome.ok) {
                EXPECT_TRUE(ExchangeFailureTexts(outcome.portName).count(outcome.error))
                    << what << " -> \"" << outcome.error << "\"";
                EXPECT_EQ(outcome.data, GetParam().dataIn) << "a failure must leave the data alone; " << what;
            }
            EXPECT_LT(outcome.took, kExchangeBound) << what;
            ++seen[outcome.ok ? "taken" : outcome.error];
        }
    }
    for (const auto &[text, count] : seen) std::cout << "  " << count << "\t" << text << "\n";
    // The answers reach every check of the tunnel and the packet, and the link's bound.
    for (const char *text : {"taken", "Too short data (modbus)", "Wrong received adress (modbus)",
                             "Wrong received function code (modbus)", "Wrong CRC16 (modbus)",
                             "Uncorrect device answer", "CRC error", "Bad address", "Unknown device error",
                             "No device data", "Too long device answer"})
        EXPECT_GT(seen[text], 0) << "no answer ended in \"" << text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, GarbageAnswerTest,
    ::testing::Values(
        ExchangeKind{"BlockRead", [](TExchangeKernel &k, bytes &data) { return k.ReadBlock(192, 10, data); },
                     bytes{0xEE, 0xEE}},
        ExchangeKind{"ItemWrite", [](TExchangeKernel &k, bytes &data) { return k.WriteBlock(193, 1, data); },
                     bytes{0x01, 0x02, 0x03, 0x04}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
