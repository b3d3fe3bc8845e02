// Telling a two-wire adapter's echo of the request from the answer that follows it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/echo.h"
#include "link/protocol.h"

namespace {

using Verdict = EchoMatch::Verdict;

// Concatenates parts in order, as the bytes would arrive on the line.
bytes Join(std::vector<bytes> parts)
{
    bytes all;
    for (const bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Bytes from first onward: count of them, or all of the rest when count is npos. From(kRequest, 2)
// is an echo whose first two bytes were lost.
bytes From(const bytes &data, size_t first, size_t count = std::string::npos)
{
    const size_t end = count == std::string::npos ? data.size() : first + count;
    return bytes(data.begin() + static_cast<std::ptrdiff_t>(first), data.begin() + static_cast<std::ptrdiff_t>(end));
}

// Flips every bit of the last byte; data must not be empty.
bytes SpoiltLast(bytes data)
{
    data.back() ^= 0xFF;
    return data;
}

// A read of item 0x40 with count 2, wrapped for address 0x55; this is the request whose echo is
// sought.
const bytes kRequest = [] {
    bytes packet;
    BuildPacket(dcRead, 0x40, 2, {}, packet);
    return ModbusWrap(0x55, packet);
}();
const bytes kAnswer = ModbusWrap(0x55, {0xC0, 0x04, 0x08, 0x40, 0x02, 0x34, 0x12, 0x52});
const bytes kIdentify = {0x49};
const bytes kVersion = {'B', 'L', ' ', 'v', '2'};

struct EchoCase {
    std::string name;
    bytes received;
    bytes request;
    std::optional<EchoShape> known;
    // The verdict while more bytes may still come; atEnd is the verdict once nothing more arrives.
    EchoMatch whileComing; // MatchEcho
    EchoMatch atEnd;       // MatchEchoAtEnd
};

// length counts the echo bytes received, lost counts the leading request bytes missing before
// them, and spoilt says whether the echo's last byte differs.
EchoMatch Found(size_t length, size_t lost = 0, bool spoilt = false)
{
    return {Verdict::Found, length, {lost, spoilt}};
}
// kNone is the default EchoMatch, the verdict for input that holds no echo.
const EchoMatch kUndecided{Verdict::Undecided, 0, {}};
const EchoMatch kNone{};

class MatchEchoTest : public testing::TestWithParam<EchoCase> {};

TEST_P(MatchEchoTest, TellsTheEchoFromTheAnswer)
{
    const EchoCase &c = GetParam();
    EXPECT_EQ(MatchEcho(c.received, c.request, c.known), c.whileComing);
    EXPECT_EQ(MatchEchoAtEnd(c.received, c.request, c.known), c.atEnd);
}

// With n request bytes, losing k leading bytes leaves an echo of n - k, as in Found(n - 1, 1).
const size_t n = kRequest.size();

// The cases set the rules. A whole echo with nothing after it stays undecided until the end. Up to
// three lost leading bytes, or a spoilt last byte, still count as an echo, while four lost or a
// changed middle byte do not. A three-byte request takes no loss at all. A one-byte request with a
// spoilt byte is an echo only when the known shape says the line spoils.
INSTANTIATE_TEST_SUITE_P(
    Lines, MatchEchoTest,
    testing::Values(
        EchoCase{"NothingYet", {}, kRequest, {}, kUndecided, kNone},
        EchoCase{"CleanAnswer", kAnswer, kRequest, {}, kNone, kNone},
        EchoCase{"AnswerBeginsLikeTheRequest", From(kAnswer, 0, 3), kRequest, {}, kUndecided, kNone},
        EchoCase{"WholeEchoSoFar", kRequest, kRequest, {}, kUndecided, Found(n)},
        EchoCase{"PartOfTheEcho", From(kRequest, 0, 6), kRequest, {}, kUndecided, kNone},
        EchoCase{"WholeEchoThenAnswer", Join({kRequest, kAnswer}), kRequest, {}, Found(n), Found(n)},
        EchoCase{"WholeEchoThenAnswerBegins", Join({kRequest, From(kAnswer, 0, 1)}), kRequest, {}, Found(n), Found(n)},
        EchoCase{"OneLost", Join({From(kRequest, 1), kAnswer}), kRequest, {}, Found(n - 1, 1), Found(n - 1, 1)},
        EchoCase{"TwoLost", Join({From(kRequest, 2), kAnswer}), kRequest, {}, Found(n - 2, 2), Found(n - 2, 2)},
        EchoCase{"ThreeLost", Join({From(kRequest, 3), kAnswer}), kRequest, {}, Found(n - 3, 3), Found(n - 3, 3)},
        EchoCase{"FourLostIsNoEcho", Join({From(kRequest, 4), kAnswer}), kRequest, {}, kNone, kNone},
        EchoCase{"SpoiltLast", Join({SpoiltLast(kRequest), kAnswer}), kRequest, {}, Found(n, 0, true),
                 Found(n, 0, true)},
        EchoCase{"TwoLostAndSpoiltLast", Join({SpoiltLast(From(kRequest, 2)), kAnswer}), kRequest, {},
                 Found(n - 2, 2, true), Found(n - 2, 2, true)},
        EchoCase{"SpoiltEchoAlone", SpoiltLast(kRequest), kRequest, {}, kUndecided, Found(n, 0, true)},
        EchoCase{"PartialEchoAlone", From(kRequest, 2), kRequest, {}, kUndecided, Found(n - 2, 2)},
        EchoCase{"SpoiltInTheMiddleIsNoEcho",
                 Join({From(kRequest, 0, 5), bytes{0x00}, From(kRequest, 6), kAnswer}), kRequest, {}, kNone, kNone},
        EchoCase{"OneByteEcho", Join({kIdentify, kVersion}), kIdentify, {}, Found(1), Found(1)},
        EchoCase{"OneByteAnswerNoEcho", kVersion, kIdentify, {}, kNone, kNone},
        EchoCase{"OneByteSpoiltUnknownLine", Join({SpoiltLast(kIdentify), kVersion}), kIdentify, {}, kNone, kNone},
        EchoCase{"OneByteSpoiltOnASpoilingLine", Join({SpoiltLast(kIdentify), kVersion}), kIdentify,
                 EchoShape{0, true}, Found(1, 0, true), Found(1, 0, true)},
        EchoCase{"OneByteWhollyLostOnALosingLine", kVersion, kIdentify, EchoShape{2, false}, kNone, kNone},
        EchoCase{"ShortRequestLosesNoBytes", {0xFF, 0x00, 0xFF}, {0xFF, 0x55, 0xFF}, {}, kNone, kNone},
        EchoCase{"KnownShapeStillTakesOtherLosses", Join({From(kRequest, 1), kAnswer}), kRequest, EchoShape{2, false},
                 Found(n - 1, 1), Found(n - 1, 1)}),
    [](const testing::TestParamInfo<EchoCase> &info) { return info.param.name; });

} // namespace
