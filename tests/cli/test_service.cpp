// test, restart, boot, scan and listen of the lora-modem binary against an emulated modem.
#include <atomic>
#include <chrono>
#include <ostream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/cli/climodem.h"

namespace {

// The texts of listen's lines, each checked for its leading time of day.
void TakeTimedTexts(const std::string &out, std::vector<std::string> &texts)
{
    // Returns void because a fatal ASSERT only works there; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so a line without the time stops the test. Group 1 is the text after
    // hh:mm:ss.mmm and one space.
    const std::regex timed(R"(^\d\d:\d\d:\d\d\.\d{3} (.*)$)");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, timed)) << line;
        texts.push_back(match[1]);
    }
}

using ItemWrites = std::vector<std::pair<uint8_t, bytes>>;

// One service operation: what the modem holds first, the command, what it prints and writes.
struct ServiceCase {
    const char *name;
    bytes testCell; // item 64 before the run
    std::vector<std::string> args;
    std::string out;
    // Item writes the modem saw, in order, as pairs of item number and bytes.
    ItemWrites writes;
    // Restarts the emulator must have counted.
    int restarts;
    bool inBootloader;
};

std::ostream &operator<<(std::ostream &out, const ServiceCase &c) { return out << c.name; }

class ServiceTest : public CliModemTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceTest, SendsExactlyTheCommandAndReports)
{
    // Item 64 is set before the run, since test without a value writes the next value after what
    // it reads there.
    modem.SetItem(64, GetParam().testCell);
    const CliRun run = Run(GetParam().args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, GetParam().out);
    // Each case expects exactly one write, so a second write or a write to another item fails.
    EXPECT_EQ(Writes(), GetParam().writes);
    EXPECT_EQ(modem.RestartCount(), GetParam().restarts);
    EXPECT_EQ(modem.InBootloader(), GetParam().inBootloader);
}

// test 1234 writes {0xD2, 0x04}, 1234 = 0x04D2 with the low byte first; test alone reads 0x0010 =
// 16 and writes 17, and 0xFFFF + 1 wraps to 0. restart and boot write the same two bytes, in
// opposite order, to item 72.
INSTANTIATE_TEST_SUITE_P(
    Cli, ServiceTest,
    ::testing::Values(
        ServiceCase{"TestValue", {0, 0}, {"test", "1234"}, "Test ok: wrote and read back 1234\n", {{64, {0xD2, 0x04}}}, 0, false},
        ServiceCase{"TestHexValue", {0, 0}, {"test", "0xFF"}, "Test ok: wrote and read back 255\n", {{64, {0xFF, 0x00}}}, 0, false},
        ServiceCase{"TestNextValue", {0x10, 0x00}, {"test"}, "Test ok: wrote and read back 17\n", {{64, {0x11, 0x00}}}, 0, false},
        ServiceCase{"TestWrapsAround", {0xFF, 0xFF}, {"test"}, "Test ok: wrote and read back 0\n", {{64, {0x00, 0x00}}}, 0, false},
        ServiceCase{"Restart", {0, 0}, {"restart"}, "", {{72, {0x55, 0xAA}}}, 1, false},
        ServiceCase{"Boot", {0, 0}, {"boot"}, "", {{72, {0xAA, 0x55}}}, 0, true}));

// A scan over a range: the modem answers at 17 only.
struct ScanCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    // The highest address the modem must have been asked at; every case starts at 10.
    int lastTried;
};

std::ostream &operator<<(std::ostream &out, const ScanCase &c) { return out << c.name; }

class ScanTest : public CliModemTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTest, TriesEachAddressOnceInTurn)
{
    // Only address 17 answers, so the scan from 10 meets it on its eighth try.
    modem.SetModbusAddress(17);
    std::vector<std::string> args = {"--quiet", "scan"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, GetParam().err);
    std::vector<int> tried, expected;
    // The first byte of each received frame is taken as the address tried; at() throws on an empty
    // frame rather than reading past it.
    for (const bytes &frame : modem.ReceivedFrames()) tried.push_back(frame.at(0));
    // Every address from 10 to lastTried, once and in order: 10 to 17 for a plain scan, to 20 with
    // --all, and 10, 11, 12 when nobody answers.
    for (int address = 10; address <= GetParam().lastTried; ++address) expected.push_back(address);
    EXPECT_EQ(tried, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ScanTest,
    ::testing::Values(ScanCase{"StopsAtTheAnswer", {"--from", "10", "--to", "20"}, 0, "17 LoRaWAN RS-485 modem v1.0\n", "", 17},
                      ScanCase{"AllGoesOn", {"--from", "10", "--to", "20", "--all"}, 0, "17 LoRaWAN RS-485 modem v1.0\n", "", 20},
                      ScanCase{"NobodyThere", {"--from", "10", "--to", "12"}, 1, "",
                               "lora-modem: no modem answered at addresses 10 to 12\n", 12}));

// listen while the modem pushes the same burst every 300 ms.
struct ListenCase {
    const char *name;
    std::vector<std::string> options;
    bytes burst;
    std::vector<std::string> lines; // the lines each burst gives, after the time
    bool echoes;                    // the modem gets each burst back; else listen sends nothing
};

std::ostream &operator<<(std::ostream &out, const ListenCase &c) { return out << c.name; }

class ListenTest : public CliModemTest, public ::testing::WithParamInterface<ListenCase> {};

// A pusher thread repeats the case's burst every 300 ms while listen runs for 2 s, so several
// bursts are printed.
TEST_P(ListenTest, PrintsEachBurstWithItsTime)
{
    std::atomic<bool> done = false;
    std::thread pusher([&] {
        while (!done) {
            modem.SendUnsolicited(GetParam().burst);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    std::vector<std::string> args = {"--quiet", "listen", "--for", "2"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const CliRun run = Run(args);
    // done is set only after listen returns, and the join comes before the checks, since the
    // pusher uses modem by reference.
    done = true;
    pusher.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::vector<std::string> texts;
    ASSERT_NO_FATAL_FAILURE(TakeTimedTexts(run.out, texts));
    const size_t each = GetParam().lines.size();
    ASSERT_GE(texts.size(), each);
    // The count must be whole bursts: for Echo, with two lines per burst, a burst printed without
    // its echo leaves an odd count.
    ASSERT_EQ(texts.size() % each, 0u) << run.out;
    // Lines are matched by position, i % each, so each burst's lines must come in the case's
    // order.
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], GetParam().lines[i % each]);
    // Only Echo may send anything back; the other cases must leave the modem's received frames
    // empty.
    EXPECT_EQ(modem.ReceivedFrames().empty(), !GetParam().echoes);
    for (const bytes &frame : modem.ReceivedFrames()) EXPECT_EQ(frame, GetParam().burst);
}

// Changing only its last byte, CD to CC, as FrameWithBadCrc does, makes listen --frames report CRC
// bad.
const bytes kRequest = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};

INSTANTIATE_TEST_SUITE_P(
    Cli, ListenTest,
    ::testing::Values(ListenCase{"Plain", {}, kRequest, {"01 03 00 00 00 0A C5 CD"}, false},
                      ListenCase{"FrameWithGoodCrc", {"--frames"}, kRequest, {"01 03 00 00 00 0A C5 CD  CRC ok"}, false},
                      ListenCase{"FrameWithBadCrc", {"--frames"}, {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCC},
                                 {"01 03 00 00 00 0A C5 CC  CRC bad"}, false},
                      ListenCase{"Echo", {"--echo"}, {0x41}, {"41", ">> 41"}, true}));

// listen --frames while the line carries a request and, after a gap, its answer, every 300 ms.
struct GapCase {
    const char *name;
    // Pause between first and second; 0 sends them back to back.
    int gapMs;
    bytes first, second;
    std::string firstLine, secondLine; // after the time
};

std::ostream &operator<<(std::ostream &out, const GapCase &c) { return out << c.name; }

class ListenGapTest : public CliModemTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(ListenGapTest, ShowsRequestAndAnswerAsTwoFrames)
{
    const GapCase &c = GetParam();
    std::atomic<bool> done = false;
    std::thread pusher([&] {
        while (!done) {
            modem.SendUnsolicited(c.first);
            // No sleep at all for a zero gap, so NoGap writes the answer right after the request.
            if (c.gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
            modem.SendUnsolicited(c.second);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    // With --frames each of the two must still come out as a line of its own, even with no gap.
    const CliRun run = Run({"--quiet", "listen", "--frames", "--for", "2"});
    done = true;
    pusher.join();
    EXPECT_EQ(run.status, 0) << run.err;

    std::vector<std::string> texts;
    ASSERT_NO_FATAL_FAILURE(TakeTimedTexts(run.out, texts));
    // The listener may have begun between the two, or stopped between them.
    if (!texts.empty() && texts.front() == c.secondLine) texts.erase(texts.begin());
    ASSERT_GE(texts.size(), 2u) << run.out;
    // Even positions must be the request and odd the answer; an odd count passes, ending on a
    // request.
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], i % 2 == 0 ? c.firstLine : c.secondLine) << run.out;
}

const bytes kAnswer = {0x01, 0x03, 0x14, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                       0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x57, 0x17};
// listen --frames prints bytes as upper-case hex with single spaces, then two spaces and the CRC
// verdict.
const std::string kRequestOk = "01 03 00 00 00 0A C5 CD  CRC ok";
const std::string kAnswerOk = "01 03 14 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 57 17  CRC ok";

// The gaps run from none to 40 ms; DamagedRequestThenAnswer checks that a request with a bad CRC
// is still printed apart from the answer after it.
INSTANTIATE_TEST_SUITE_P(
    Cli, ListenGapTest,
    ::testing::Values(GapCase{"NoGap", 0, kRequest, kAnswer, kRequestOk, kAnswerOk},
                      GapCase{"Gap2ms", 2, kRequest, kAnswer, kRequestOk, kAnswerOk},
                      GapCase{"Gap8ms", 8, kRequest, kAnswer, kRequestOk, kAnswerOk},
                      GapCase{"Gap40ms", 40, kRequest, kAnswer, kRequestOk, kAnswerOk},
                      GapCase{"DamagedRequestThenAnswer", 40, {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCC}, kAnswer,
                              "01 03 00 00 00 0A C5 CC  CRC bad", kAnswerOk}));

} // namespace
