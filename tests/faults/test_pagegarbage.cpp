// Garbage in place of one answer of "Считать" or of a parameter write, through the window:
// the read stops at that answer with a known text, the page keeps what the modem holds, and
// a sound answer of the wrong size names its block.
#include <set>

#include "emulator/modememulator.h"
#include "tests/faults/garbageanswers.h"
#include "tests/faults/knowntexts.h"
#include "tests/faults/paramspage.h"
#include "tests/ui/connectedfixture.h"

namespace {

constexpr uint8_t kAddress = 0x55;
constexpr uint32_t kSeed = 90210;
constexpr int kReadCases = 30;
constexpr int kWriteCases = 30;
constexpr int kReadExchanges = 6; // about text, LWParam, SRAM.Block, EEPROM.Block, AddParams, SRAM.Test

emu::Fault AnswerInstead(const bytes &frame, int skip)
{
    emu::Fault fault;
    fault.kind = emu::Fault::RawAnswer;
    fault.data = frame;
    fault.skip = skip;
    fault.count = 1;
    return fault;
}

class PageGarbageTest : public ReadPageFixture {
protected:
    void SetUp() override
    {
        ReadPageFixture::SetUp();
        modem->ClearLog();
    }

    // The next garbage that no host may take as an answer.
    GarbageAnswer NextUnsound()
    {
        GarbageAnswer answer = answers.Next();
        while (SoundAnswerResult(answer.frame, kAddress)) answer = answers.Next();
        return answer;
    }

    GarbageAnswers answers{kAddress, kSeed};};

TEST_F(PageGarbageTest, ReadStopsAtTheSpoiltAnswerWithAKnownText)
{
    const std::set<std::string> failures = ExchangeFailureTexts(PortName());
    for (int i = 0; i < kReadCases; ++i) {
        const int spoilt = i % kReadExchanges;
        const GarbageAnswer answer = NextUnsound();
        modem->SetFault(AnswerInstead(answer.frame, spoilt));
        modem->ClearLog();
        Click("ReadBtn");
        const std::string status = Status(1).toStdString();
        EXPECT_TRUE(failures.count(status)) << answer.kind << " at answer " << spoilt << ": \"" << status << "\"";
        EXPECT_EQ(modem->ReceivedFrames().size(), size_t(spoilt + 1)) << "no request after the failure";
        EXPECT_EQ(ShownParameters(*form), modemValues) << answer.kind << " at answer " << spoilt;
    }
}

TEST_F(PageGarbageTest, WriteIsDoneOnlyOnASoundAnswer)
{
    const std::set<std::string> failures = ExchangeFailureTexts(PortName());
    for (int i = 0; i < kWriteCases; ++i) {
        const GarbageAnswer answer = answers.Next();
        modem->SetFault(AnswerInstead(answer.frame, 0));
        Click("LM_btn_NID");
        const std::string status = Status(1).toStdString();
        if (SoundAnswerResult(answer.frame, kAddress))
            EXPECT_EQ(status, "Writing done") << answer.kind;
        else
            EXPECT_TRUE(failures.count(status)) << answer.kind << ": \"" << status << "\"";
        EXPECT_EQ(ShownParameters(*form), modemValues) << answer.kind;
    }
}

struct BlockCase {
    const char *name;
    const char *block;
    int answer; // which answer of the read carries the block (from 0)
};

std::ostream &operator<<(std::ostream &out, const BlockCase &c) { return out << c.name; }

class WrongSizeTest : public PageGarbageTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(WrongSizeTest, NamesTheBlockAndKeepsThePage)
{
    modem->SetFault(AnswerInstead(answers.DataAnswer({0x5A}), GetParam().answer));
    Click("ReadBtn");
    EXPECT_EQ(Status(1).toStdString(), DataSizeErrorText(GetParam().block));
    EXPECT_EQ(modem->ReceivedFrames().size(), size_t(GetParam().answer + 1));
    EXPECT_EQ(ShownParameters(*form), modemValues);
}

INSTANTIATE_TEST_SUITE_P(Blocks, WrongSizeTest,
                         ::testing::Values(BlockCase{"LoraWan", "LWParam", 1}, BlockCase{"Sram", "SRAM.Block", 2},
                                           BlockCase{"Eeprom", "EEPROM.Block", 3}, BlockCase{"AddParams", "AddParams", 4},
                                           BlockCase{"TestValue", "SRAM.Test", 5}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
