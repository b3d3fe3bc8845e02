/*
 * Test fixture helpers that run the modem's command line against a pseudo-terminal modem. Run puts
 * --port first, and adds a long answer wait unless the test gives one. ExpectRefused fills "%F"
 * with a path and expects exit status 2, no output, the given error and nothing sent to the modem.
 * Writes picks the item and data of each write command out of the frames the modem received.
 */
#include "tests/cli/climodem.h"

#include <algorithm>

#include "tests/fixtures/patientwait.h"

namespace {

constexpr uint8_t kWriteCommand = 0x05;
// Address, function, header, command, length, item, count before the data; sum and CRC after.
constexpr size_t kDataStart = 7;
// The three bytes after the data are the sum and the two-byte CRC.
constexpr size_t kAfterData = 3;

// text with every "%F" replaced by path: test tables name a file before its folder exists.
std::string WithPath(std::string text, const std::string &path)
{
    // The search restarts at the front after each replacement.
    for (size_t at = text.find("%F"); at != std::string::npos; at = text.find("%F")) text.replace(at, 2, path);
    return text;
}

} // namespace

CliRun CliModemTest::Run(std::vector<std::string> args, const std::function<void(pid_t)> &started)
{
    // A test's own --answer-wait is kept; both inserts go at the front, so the order becomes
    // --port PATH --answer-wait N followed by the test's arguments.
    if (patientAnswerWait && std::find(args.begin(), args.end(), "--answer-wait") == args.end())
        args.insert(args.begin(), {"--answer-wait", std::to_string(kPatientAnswerWaitMs)});
    args.insert(args.begin(), {"--port", pty.slavePath});
    return RunLoraModem(args, started);
}

void CliModemTest::ExpectRefused(const std::vector<std::string> &args, const std::string &err, const std::string &path)
{
    std::vector<std::string> withPath;
    for (const std::string &arg : args) withPath.push_back(WithPath(arg, path));
    const CliRun run = Run(withPath);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, WithPath(err, path));
    EXPECT_TRUE(NothingReceived());
}

std::vector<std::pair<uint8_t, bytes>> CliModemTest::Writes() const
{
    std::vector<std::pair<uint8_t, bytes>> writes;
    // Frames shorter than 10 bytes are skipped; frame[3] is the command and frame[5] the item, so
    // a 12-byte write yields the 2 data bytes at positions 7 and 8.
    for (const bytes &frame : modem.ReceivedFrames())
        if (frame.size() >= kDataStart + kAfterData && frame[3] == kWriteCommand)
            writes.emplace_back(frame[5], bytes(frame.begin() + kDataStart, frame.end() - kAfterData));
    return writes;
}
