// The event stream read whole and read in pieces as it arrives.
#include <string>

#include <gtest/gtest.h>

#include "emulator/netserver/deviceapi.h"
#include "netserver/eventrecords.h"
#include "netserver/restrequest.h"

namespace {

const std::string kEui = "0102030405060708";
const std::string kTime1 = "2024-05-14T09:21:07.123456Z";
const std::string kTime2 = "2024-05-14T09:31:07.654321Z";

// Type, time and frame counter of each event, then the count of broken lines.
std::string Summary(const EventRecords &records)
{
    std::string text;
    for (const EventRecord &event : records.events)
        text += event.type + " " + event.time + " " + (event.fCnt ? std::to_string(*event.fCnt) : "-") + "|";
    return text + std::to_string(records.broken);
}

void Add(EventRecords &all, const EventRecords &more)
{
    all.events.insert(all.events.end(), more.events.begin(), more.events.end());
    all.broken += more.broken;
}

EventRecords ReadInPieces(const std::string &stream, size_t pieceSize)
{
    EventStreamReader reader;
    EventRecords all;
    // Feeds consecutive slices of pieceSize bytes, the last possibly shorter, then calls Finish
    // for a final line without a line break.
    for (size_t at = 0; at < stream.size(); at += pieceSize) Add(all, reader.Feed(std::string_view(stream).substr(at, pieceSize)));
    Add(all, reader.Finish());
    return all;
}

class EventPiecesTest : public ::testing::TestWithParam<size_t> {};

// The last line has no line break: it still counts once the stream ends.
TEST_P(EventPiecesTest, GiveTheEventsOfTheWholeStream)
{
    // A blank line ending in CR LF, a line that is no event, and a closing error line without a
    // line break sit among the events.
    const std::string stream = emu::UplinkEvent(kEui, kTime1, "AQI=", 1) + "\n \r\nno event\n" +
                               emu::JoinEvent(kEui, kTime2) + "\n" + emu::ErrorEvent(kEui, kTime2, "codec failed");
    // The blank line is not counted, and "no event" is the one broken line; the join has no frame
    // counter and the error event has one of 0.
    const std::string expected = "up " + kTime1 + " 1|join " + kTime2 + " -|error " + kTime2 + " 0|1";
    EXPECT_EQ(Summary(ReadEventRecords(stream)), expected);
    EXPECT_EQ(Summary(ReadInPieces(stream, GetParam())), expected);
}

// Piece sizes from one byte up to more than the whole stream move the cut points across every line
// end, CR LF included.
INSTANTIATE_TEST_SUITE_P(EventStreamReader, EventPiecesTest, ::testing::Values(1u, 2u, 7u, 100u, 4096u));

TEST(EventStreamReader, HandsOutAnEventAsSoonAsItsLineEnds)
{
    const std::string line = emu::UplinkEvent(kEui, kTime1, "AQI=", 1);
    EventStreamReader reader;
    // Without its line break, the line is held back.
    EXPECT_EQ(Summary(reader.Feed(line)), "0");
    EXPECT_EQ(Summary(reader.Feed("\n")), "up " + kTime1 + " 1|0");
    EXPECT_EQ(Summary(reader.Finish()), "0");
}

TEST(EventStreamReader, DropsALineLongerThanTheLimitAndGoesOn)
{
    EventStreamReader reader;
    // Each half is one byte more than half the limit, so two of them already exceed
    // kStreamMaxBytes: with an even limit M, 2 × (M/2 + 1) = M + 2.
    const std::string half(kStreamMaxBytes / 2 + 1, 'x');
    EventRecords all = reader.Feed(half);
    Add(all, reader.Feed(half));
    Add(all, reader.Feed(half + "\n" + emu::JoinEvent(kEui, kTime2) + "\n"));
    Add(all, reader.Finish());
    // The overlong line counts once as broken, and the join after it is still read.
    EXPECT_EQ(Summary(all), "join " + kTime2 + " -|1");
}

} // namespace
