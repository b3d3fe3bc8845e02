// The window on a line that hands back each request before its answer, with the default settings.
#include <gtest/gtest.h>

#include <vector>

#include "emulator/lineecho.h"
#include "emulator/modememulator.h"
#include "tests/ui/connectedfixture.h"

namespace {

struct EchoLineCase {
    const char *name;
    emu::EchoKind echo;
};

void PrintTo(const EchoLineCase &c, std::ostream *out) { *out << c.name; }

class EchoLineTest : public ConnectedFormFixture, public ::testing::WithParamInterface<EchoLineCase> {};

// The same requests reach the modem as on a clean line, which the port learns anew when reopened.
TEST_P(EchoLineTest, ReadIsDoneWithTheRequestsOfACleanLine)
{
    modem->SetEcho(GetParam().echo);
    Click("ReadBtn");
    EXPECT_EQ(Status(1), "Reading done");
    const std::vector<bytes> echoed = modem->ReceivedFrames();

    Click("ClosePortBtn");
    modem->SetEcho({});
    modem->ClearLog();
    Click("OpenBtn");
    ASSERT_EQ(Status(1), "Port (device) opened");
    Click("ReadBtn");
    ASSERT_EQ(Status(1), "Reading done");
    EXPECT_EQ(echoed, modem->ReceivedFrames());
}

INSTANTIATE_TEST_SUITE_P(Line, EchoLineTest,
                         ::testing::Values(EchoLineCase{"Whole", {emu::EchoKind::Whole}},
                                           EchoLineCase{"PartialOneLost", {emu::EchoKind::Partial, 1}},
                                           EchoLineCase{"PartialThreeLost", {emu::EchoKind::Partial, 3}},
                                           EchoLineCase{"SpoiltLast", {emu::EchoKind::SpoiltLast}}),
                         [](const ::testing::TestParamInfo<EchoLineCase> &info) { return info.param.name; });

} // namespace
