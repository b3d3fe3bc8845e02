// What the emulated two-wire adapter hands back of the host's bursts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "emulator/lineecho.h"

namespace {

struct LineEchoCase {
    const char *name;
    std::string kindName;
    std::vector<bytes> chunks; // received one after the other in one burst
    bytes echo;                // all that goes back, the burst's end included
};

// Lets gtest show the case's name instead of its bytes.
void PrintTo(const LineEchoCase &c, std::ostream *out) { *out << c.name; }

class LineEchoTest : public ::testing::TestWithParam<LineEchoCase> {};

TEST_P(LineEchoTest, HandsBackTheBurstShapedAsTheKindHasIt)
{
    // An empty optional here fails the case before any byte is handed to the adapter.
    const std::optional<emu::EchoKind> kind = emu::EchoKindNamed(GetParam().kindName);
    ASSERT_TRUE(kind);
    emu::LineEcho line;
    line.Set(*kind);
    bytes echo;
    bool first = true;
    for (const bytes &chunk : GetParam().chunks) {
        // Only the first chunk is flagged as the start of the burst; the test checks just the
        // bytes of all Received calls and BurstEnded joined, not which call returned which.
        const bytes back = line.Received(chunk, first);
        echo.insert(echo.end(), back.begin(), back.end());
        first = false;
    }
    const bytes end = line.BurstEnded();
    echo.insert(echo.end(), end.begin(), end.end());
    EXPECT_EQ(echo, GetParam().echo);
}

const bytes kFrame = {0x55, 0x2B, 0xC0, 0x04, 0x06, 0x04, 0x01, 0xCF, 0xFE, 0x47};

// Plain "partial" loses the burst's first two bytes and "partial:3" three, even across pieces, and
// a burst no longer than the loss echoes nothing; "spoilt-last" flips every bit of the burst's
// final byte only (C0 becomes 3F, 49 becomes B6), not the last byte of each piece.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LineEchoTest,
    ::testing::Values(
        LineEchoCase{"Whole", "whole", {kFrame}, kFrame},
        LineEchoCase{"WholeInPieces", "whole", {{0x55, 0x2B}, {0xC0}, {0x04, 0x06}}, {0x55, 0x2B, 0xC0, 0x04, 0x06}},
        LineEchoCase{"PartialLosesTwo", "partial", {{0x55, 0x2B, 0xC0, 0x04}}, {0xC0, 0x04}},
        LineEchoCase{"PartialLossAcrossPieces", "partial:3", {{0x55, 0x2B}, {0xC0, 0x04, 0x06}}, {0x04, 0x06}},
        LineEchoCase{"PartialEatsAShortBurst", "partial:2", {{0x49}}, {}},
        LineEchoCase{"SpoiltLast", "spoilt-last", {{0x55, 0x2B, 0xC0}}, {0x55, 0x2B, 0x3F}},
        LineEchoCase{"SpoiltLastOnlyAtTheBurstsEnd", "spoilt-last", {{0x55, 0x2B}, {0xC0}}, {0x55, 0x2B, 0x3F}},
        LineEchoCase{"SpoiltOneByteBurst", "spoilt-last", {{0x49}}, {0xB6}}),
    [](const ::testing::TestParamInfo<LineEchoCase> &info) { return info.param.name; });

TEST(LineEchoNames, RefusesWhatNamesNoKind)
{
    // Names match exactly and by case; partial counts 0 and 4 and a bare "partial:" are refused.
    for (const std::string name : {"", "none", "partial:0", "partial:4", "partial:", "spoilt", "Whole"})
        EXPECT_FALSE(emu::EchoKindNamed(name)) << name;
}

} // namespace
