#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/kernelunit_v2.h"
#include "link/protocol.h"
#include "tests/fixtures/loopbackport.h"
#include "tests/link/scriptedserver.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Telnet bytes from RFC 854: IAC starts a command, SB and SE bracket a subnegotiation, and DO and
// DONT accept or refuse an option; the bare 44 used below is the RFC 2217 com port option.
constexpr uint8_t IAC = 255, SB = 250, SE = 240, DO = 253, DONT = 254;

// One serial port command the client sent: its code and its value, unescaped.
struct ClientCommand {
    // Command code in RFC 2217 numbering, e.g. 1 for the baud rate and 12 for a purge, as the
    // tests below check.
    uint8_t code = 0;
    bytes value;
};

// Reads what the client sends until it has sent a command with the code last (or 3 s passed),
// and gives the serial port commands found, in order; bytes after them stay in rest.
std::vector<ClientCommand> CommandsUntil(int client, uint8_t last, bytes &rest)
{
    std::vector<ClientCommand> found;
    bytes stream;
    // Where scanning resumes; it stays on the start of an incomplete command, so that command is
    // parsed again once more bytes arrive.
    size_t at = 0;
    const auto deadline = Clock::now() + milliseconds(3000);
    while (Clock::now() < deadline) {
        // Each pass appends whatever ReceiveSome returns and rescans from at.
        const bytes more = ReceiveSome(client, 1, 100);
        stream.insert(stream.end(), more.begin(), more.end());
        // Parsing starts only once IAC SB 44, the code and at least one more byte are present.
        while (at + 4 < stream.size()) {
            // Bytes that do not open IAC SB 44, such as data or the client's own option replies,
            // are stepped over one at a time.
            if (!(stream[at] == IAC && stream[at + 1] == SB && stream[at + 2] == 44)) {
                ++at;
                continue;
            }
            ClientCommand command{stream[at + 3], {}};
            size_t i = at + 4;
            bool complete = false;
            // Collects the value up to IAC SE; an IAC IAC pair stands for one 0xFF, so its first
            // byte is skipped: 00 FF FF 00 gives the value 00 FF 00.
            while (i + 1 < stream.size()) {
                if (stream[i] == IAC && stream[i + 1] == SE) {
                    complete = true;
                    break;
                }
                if (stream[i] == IAC && stream[i + 1] == IAC) ++i;
                command.value.push_back(stream[i++]);
            }
            // No IAC SE yet: at is left on the IAC, so the whole command is read again after the
            // next receive.
            if (!complete) break;
            // Resumes just past the closing IAC SE.
            at = i + 2;
            found.push_back(command);
            if (command.code == last) {
                // Bytes after the last command's IAC SE, e.g. data sent right after a purge, are
                // handed back in rest.
                rest.assign(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
                return found;
            }
        }
    }
    // On timeout the commands found so far are returned and rest is left untouched, so a caller
    // checking the count sees the shortfall.
    return found;
}

// Builds the server's reply: the code plus 100, which is how RFC 2217 numbers server-to-client
// replies, and the value with each 0xFF doubled; Answer(12, {1}) gives FF FA 2C 70 01 FF F0.
bytes Answer(uint8_t code, const bytes &value)
{
    bytes wire{IAC, SB, 44, static_cast<uint8_t>(code + 100)};
    for (uint8_t b : value) {
        wire.push_back(b);
        if (b == IAC) wire.push_back(IAC);
    }
    wire.push_back(IAC);
    wire.push_back(SE);
    return wire;
}

// The server's side of opening an RFC 2217 port: agrees to serial port control and answers
// each setting with what change makes of it (the value asked for, by default).
void AgreeComPort(int client, const std::function<bytes(uint8_t, const bytes &)> &change = {})
{
    // Asks the client to turn the com port option on, then answers its settings in the order sent,
    // up to and including the purge with code 12 that ends the opening.
    SendAll(client, {IAC, DO, 44});
    bytes rest;
    for (const ClientCommand &command : CommandsUntil(client, 12, rest))
        SendAll(client, Answer(command.code, change ? change(command.code, command.value) : command.value));
}

// The refusal RefuseAsBusy sends; the busy tests expect it quoted in the error without its CR LF.
const std::string kBusyText = "Port's device already in use\r\n";

TEST(ServerLine, RefusedConnectionNamesItsCause)
{
    // A loopback port nobody listens on, so the connect is refused at once.
    const std::string url = "tcp://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    TExchangeKernel kernel;
    EXPECT_FALSE(kernel.Open(url));
    EXPECT_FALSE(kernel.Opened);
    // A failed Open leaves no usable handle: Handle stays at or below 0.
    EXPECT_LE(kernel.Handle, 0);
    EXPECT_EQ(kernel.GetLastError(), "Port \"" + url + "\" not reachable: connection refused");
}

TEST(ServerLine, NameThatDoesNotResolveIsNamed)
{
    TExchangeKernel kernel;
    const auto start = Clock::now();
    // .invalid is a reserved top-level name that never resolves, so the lookup fails without any
    // server.
    EXPECT_FALSE(kernel.Open("rfc2217://no-such-host.invalid:2217"));
    // Bounds the lookup, so a resolver that hangs fails the test.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    // Only the start of the message is fixed; rfind at position 0 tests for that prefix and leaves
    // room for the resolver's own detail after it.
    EXPECT_EQ(kernel.GetLastError().rfind("Port \"rfc2217://no-such-host.invalid:2217\" not reachable: name "
                                          "\"no-such-host.invalid\" not resolved",
                                          0),
              0u)
        << kernel.GetLastError();
}

TEST(ServerLine, MalformedAddressIsRefusedWithTheForms)
{
    TExchangeKernel kernel;
    // An address without a port is refused, and the error names both accepted forms.
    EXPECT_FALSE(kernel.Open("tcp://10.0.0.5"));
    EXPECT_EQ(kernel.GetLastError(),
              "Port \"tcp://10.0.0.5\" is no serial server address (tcp://HOST:PORT or rfc2217://HOST:PORT)");
}

TEST(ServerLine, ServerThatNeverNegotiatesIsGivenUpWithinTheBound)
{
    // The server reads and never replies, so Open can only end through the kernel's 5 s
    // negotiation bound, checked here against 10 s.
    ScriptedServer server([](int client) { ReceiveSome(client, 100000, 8000); });
    TExchangeKernel kernel;
    const auto start = Clock::now();
    EXPECT_FALSE(kernel.Open(server.Url("rfc2217")));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(kernel.GetLastError(),
              "Port \"" + server.Url("rfc2217") + "\": no answer to the serial port negotiation (RFC 2217) within 5 s");
}

TEST(ServerLine, ServerWithoutSerialPortControlIsNamed)
{
    ScriptedServer server([](int client) {
        // The server refuses the com port option outright, which the kernel must tell apart from
        // silence.
        SendAll(client, {IAC, DONT, 44});
        ReceiveSome(client, 100000, 2000);
    });
    TExchangeKernel kernel;
    EXPECT_FALSE(kernel.Open(server.Url("rfc2217")));
    EXPECT_EQ(kernel.GetLastError(), "Port \"" + server.Url("rfc2217") +
                                         "\": the server does not offer serial port control (RFC 2217); use tcp:// for a raw port");
}

TEST(ServerLine, LineSetToAnotherRateIsRefused)
{
    ScriptedServer server([](int client) {
        AgreeComPort(client, [](uint8_t code, const bytes &value) {
            // Reports 0x2580 for the baud rate (code 1) and echoes every other setting, so only
            // the rate comparison can fail Open.
            return code == 1 ? bytes{0x00, 0x00, 0x25, 0x80} : value; // 9600
        });
        ReceiveSome(client, 100000, 2000);
    });
    TExchangeKernel kernel;
    EXPECT_FALSE(kernel.Open(server.Url("rfc2217")));
    EXPECT_EQ(kernel.GetLastError(),
              "Port \"" + server.Url("rfc2217") + "\": the server set 9600 baud instead of 19200 baud");
}

TEST(ServerLine, LineIsSetTo19200EightNoneOne)
{
    std::vector<ClientCommand> settings;
    ScriptedServer server([&](int client) {
        SendAll(client, {IAC, DO, 44});
        bytes rest;
        settings = CommandsUntil(client, 12, rest);
        for (const ClientCommand &command : settings) SendAll(client, Answer(command.code, command.value));
        ReceiveSome(client, 100000, 1000);
    });
    TExchangeKernel kernel;
    ASSERT_TRUE(kernel.Open(server.Url("rfc2217"))) << kernel.GetLastError();
    kernel.Close();
    std::this_thread::sleep_for(milliseconds(50));
    // Six commands: baud rate, data size, parity, stop size, one left unchecked at index 4, and
    // the purge.
    ASSERT_EQ(settings.size(), 6u);
    EXPECT_EQ(settings[0].code, 1);
    // 0x4B00 is 75 × 256 = 19200 baud, sent as four bytes, most significant first.
    EXPECT_EQ(settings[0].value, (bytes{0x00, 0x00, 0x4B, 0x00}));
    EXPECT_EQ(settings[1].code, 2);
    EXPECT_EQ(settings[1].value, bytes{8});
    EXPECT_EQ(settings[2].code, 3);
    // In RFC 2217, parity 1 is none and stop size 1 is one stop bit, which with 8 data bits makes
    // 8N1.
    EXPECT_EQ(settings[2].value, bytes{1});
    EXPECT_EQ(settings[3].code, 4);
    EXPECT_EQ(settings[3].value, bytes{1});
    EXPECT_EQ(settings[5].code, 12);
    // Purge value 3 clears both the server's receive and transmit buffers when the port opens.
    EXPECT_EQ(settings[5].value, bytes{3});
}

// Runs the busy test once for each scheme.
class BusyServer : public testing::TestWithParam<const char *> {};

// ser2net serves a port whose device another port holds by writing a text and hanging up.
void RefuseAsBusy(int client, const std::string &scheme)
{
    // On rfc2217 the option is still offered before the refusal, so the kernel meets the text in
    // the middle of negotiating.
    if (scheme == "rfc2217") {
        // The client's bytes are read before the hang-up (here and below): a hang-up with
        // bytes unread resets the connection, which throws away what the client has not read.
        ReceiveSome(client, 1, 2000);
        SendAll(client, {IAC, DO, 44});
    }
    SendAll(client, bytes(kBusyText.begin(), kBusyText.end()));
    // Drains until a read gives nothing, so no client bytes are left unread when the connection
    // ends.
    while (!ReceiveSome(client, 1, 500).empty()) {
    }
}

TEST_P(BusyServer, RefusalTextIsABusyPortNotModemData)
{
    const std::string scheme = GetParam();
    ScriptedServer server([&](int client) { RefuseAsBusy(client, scheme); });
    TExchangeKernel kernel;
    EXPECT_FALSE(kernel.Open(server.Url(scheme)));
    // The text must come back as the reason the port is busy, not be passed on as data from the
    // device.
    EXPECT_EQ(kernel.GetLastError(),
              "Port \"" + server.Url(scheme) + "\" busy: the serial server says \"Port's device already in use\"");
}

INSTANTIATE_TEST_SUITE_P(Modes, BusyServer, testing::Values("tcp", "rfc2217"));

// ser2net's reset (our negotiation unread) can lose its refusal, so a hang-up while opening is
// asked again.
TEST(ServerLine, HangUpWhileOpeningIsAskedAgain)
{
    const std::string scheme = "rfc2217";
    // Atomic because the handler runs on the server's side while the test thread reads the count.
    std::atomic<int> clients = 0;
    ScriptedServer server([&](int client) {
        // Only the first connection is dropped without a word; from the second on, the server
        // refuses as busy, so the expected busy error proves the kernel connected again.
        if (++clients > 1) RefuseAsBusy(client, scheme); // the first one is hung up on at once
    });
    TExchangeKernel kernel;
    EXPECT_FALSE(kernel.Open(server.Url(scheme)));
    EXPECT_GE(clients, 2);
    EXPECT_EQ(kernel.GetLastError(),
              "Port \"" + server.Url(scheme) + "\" busy: the serial server says \"Port's device already in use\"");
}

TEST(ServerLine, ServerThatAlwaysHangsUpIsALostPortWithinTheBound)
{
    const std::string scheme = "rfc2217";
    // Each connection is ended at once, so every retry meets the same hang-up.
    ScriptedServer server([](int) {});
    TExchangeKernel kernel;
    const auto start = Clock::now();
    EXPECT_FALSE(kernel.Open(server.Url(scheme)));
    // Retries must stop within 6 s and report the port as lost; the cause in parentheses is not
    // fixed.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(kernel.GetLastError().rfind("Port \"" + server.Url(scheme) + "\" lost (", 0), 0u) << kernel.GetLastError();
}

TEST(ServerLine, DataByte0xFFCrossesOnceEachWay)
{
    bytes frame;
    ScriptedServer server([&](int client) {
        AgreeComPort(client);
        bytes rest;
        // Awaits and answers the purge the kernel sends before the exchange, so the frame read
        // next holds only data.
        CommandsUntil(client, 12, rest); // the purge before the frame
        SendAll(client, bytes(Answer(12, {1})));
        // Five data bytes holding three 0xFF become eight on the wire.
        frame = ReceiveSome(client, 8, 2000);
        // The doubled FF FF is one data byte, so the kernel must return four bytes.
        SendAll(client, {'O', 'K', IAC, IAC, '!'});
        ReceiveSome(client, 100000, 1000);
    });
    TExchangeKernel kernel;
    ASSERT_TRUE(kernel.Open(server.Url("rfc2217"))) << kernel.GetLastError();
    std::string answer;
    ASSERT_TRUE(kernel.RawExchange({0x41, 0xFF, 0x42, 0xFF, 0xFF}, answer, false)) << kernel.GetLastError();
    EXPECT_EQ(answer, std::string("OK\xFF!"));
    kernel.Close();
    // Reads as 41, FF FF, 42, FF FF, FF FF: each 0xFF doubled and nothing else changed.
    EXPECT_EQ(frame, (bytes{0x41, 0xFF, 0xFF, 0x42, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(ServerLine, BytesOnTheirWayBeforeAPurgeAreDropped)
{
    ScriptedServer server([](int client) {
        AgreeComPort(client);
        bytes rest;
        CommandsUntil(client, 12, rest);
        // Bytes the server had sent before it saw the purge, then its answer, then the reply.
        SendAll(client, {'L', 'A', 'T', 'E'});
        SendAll(client, Answer(12, {1}));
        // Waits for the request, so FRESH answers it rather than arriving early.
        ReceiveSome(client, 1, 2000);
        SendAll(client, {'F', 'R', 'E', 'S', 'H'});
        ReceiveSome(client, 100000, 1000);
    });
    TExchangeKernel kernel;
    ASSERT_TRUE(kernel.Open(server.Url("rfc2217"))) << kernel.GetLastError();
    std::string answer;
    ASSERT_TRUE(kernel.RawExchange({0x41}, answer, false)) << kernel.GetLastError();
    // LATE reached the kernel before the purge answer and must not appear in the answer.
    EXPECT_EQ(answer, "FRESH");
}

// The kernel's write of one byte to item 0x10, as it goes on the wire, and a whole status
// answer to it.
bytes ModbusRequest()
{
    bytes packet;
    // A dcWrite of the single byte 1 to item 0x10; the server compares the first request it
    // receives against this wrapped form.
    BuildPacket(dcWrite, 0x10, 1, {1}, packet);
    return ModbusWrap(0x55, packet);
}

bytes StatusAnswer(uint16_t crcSpoiler = 0)
{
    // The four bytes before it added up: 0xC0 + 6 + 5 + 0 = 0xCB.
    const uint8_t sum = 0xC0 + 6 + 5 + 0;
    bytes frame = ModbusWrap(0x55, {0xC0, 6, 5, 0, sum});
    // XORs the second-to-last byte of the wrapped frame with the spoiler's low byte: 0 leaves the
    // answer whole, and 0xFF, as in ModbusDamaged, inverts that byte.
    frame[frame.size() - 2] ^= static_cast<uint8_t>(crcSpoiler);
    return frame;
}

// The slice [from, to) of a whole status answer, so it can be delivered in pieces.
bytes StatusAnswerPart(size_t from, size_t to)
{
    const bytes whole = StatusAnswer();
    return bytes(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.begin() + static_cast<std::ptrdiff_t>(to));
}

// How the answer to one request decides whether the next request first has the server purge.
// The first request is a raw text exchange or a MODBUS write; its answer comes in pieces.
struct PurgeCase {
    const char *name;
    bool modbus;
    // Pieces the server sends in turn as the first answer; an empty list means no answer at all.
    std::vector<bytes> firstAnswer;
    // Whether the first WriteBlock or RawExchange is expected to return true.
    bool firstSucceeds;
    // Whether the server is expected to see a purge before the second request.
    bool nextPurges;
};

// Prints only the case name, which keeps gtest's parameter output short.
std::ostream &operator<<(std::ostream &out, const PurgeCase &c) { return out << c.name; }

class PurgeBeforeNextRequest : public testing::TestWithParam<PurgeCase> {};

TEST_P(PurgeBeforeNextRequest, OnlyWhenSomethingStaleMayBeOnItsWay)
{
    const PurgeCase &c = GetParam();
    // What the server must receive first: the wrapped MODBUS write, or the single byte 0x41.
    const bytes firstRequest = c.modbus ? ModbusRequest() : bytes{0x41};
    bytes firstReceived;
    bool purged = false;
    ScriptedServer server([&](int client) {
        AgreeComPort(client);
        bytes rest;
        CommandsUntil(client, 12, rest); // a new line always purges first
        SendAll(client, Answer(12, {1}));
        // Reads the first request, up to its length, before any answer is sent.
        firstReceived = ReceiveSome(client, firstRequest.size(), 2000);
        for (const bytes &piece : c.firstAnswer) {
            SendAll(client, piece);
            // Spaces the pieces out so they can reach the kernel as separate reads, as
            // ModbusWholeInTwoPieces needs.
            std::this_thread::sleep_for(milliseconds(10));
        }
        // The purge with value 1, exactly as a client sends it before a request.
        const bytes purge{IAC, SB, 44, 12, 1, IAC, SE};
        bytes next;
        // Reads until the second request's 0x42 arrives; a purge counts only if it arrives before
        // any other byte, since next must equal it exactly.
        while (next.empty() || next.back() != 0x42) {
            const bytes more = ReceiveSome(client, 1, 3000);
            // Nothing more arrived: the server stops, and the kernel's second exchange cannot
            // succeed.
            if (more.empty()) return;
            next.insert(next.end(), more.begin(), more.end());
            if (!purged && next == purge) {
                purged = true;
                // Answers the purge once, so the kernel goes on to send 0x42.
                SendAll(client, Answer(12, {1}));
            }
        }
        SendAll(client, {'O', 'K'});
        ReceiveSome(client, 100000, 1000);
    });
    TExchangeKernel kernel;
    ASSERT_TRUE(kernel.Open(server.Url("rfc2217"))) << kernel.GetLastError();
    if (c.modbus) {
        bytes data{1};
        EXPECT_EQ(kernel.WriteBlock(0x10, 1, data), c.firstSucceeds) << kernel.GetLastError();
    } else {
        // answer starts as OK; in the cases, the exchange succeeds when OK comes back and fails on
        // Err. or on no reply.
        std::string answer = "OK";
        EXPECT_EQ(kernel.RawExchange({0x41}, answer, false), c.firstSucceeds) << kernel.GetLastError();
    }
    std::string answer = "OK";
    // The second exchange must succeed whether or not a purge came first.
    EXPECT_TRUE(kernel.RawExchange({0x42}, answer, false)) << kernel.GetLastError();
    kernel.Close();
    EXPECT_EQ(firstReceived, firstRequest);
    EXPECT_EQ(purged, c.nextPurges);
}

// A whole answer leaves nothing stale, so no purge follows; bytes past its end, or a wrong,
// missing or damaged answer, may leave bytes on their way, so the next request purges first.
INSTANTIATE_TEST_SUITE_P(
    Answers, PurgeBeforeNextRequest,
    testing::Values(PurgeCase{"Whole", false, {{'O', 'K'}}, true, false},
                    PurgeCase{"WithBytesOverAfterItsEnd", false, {{'O', 'K', 0, 'x'}}, true, true},
                    PurgeCase{"Wrong", false, {{'E', 'r', 'r', '.'}}, false, true},
                    PurgeCase{"Missing", false, {}, false, true},
                    PurgeCase{"ModbusWhole", true, {StatusAnswer()}, true, false},
                    PurgeCase{"ModbusWholeInTwoPieces", true,
                              {StatusAnswerPart(0, 4), StatusAnswerPart(4, StatusAnswer().size())},
                              true, false},
                    PurgeCase{"ModbusDamaged", true, {StatusAnswer(0xFF)}, false, true},
                    // A two-wire adapter that echoes the request: the echo is taken off a whole answer.
                    PurgeCase{"ModbusEchoThenAnswer", true, {ModbusRequest(), StatusAnswer()}, true, false}),
    [](const testing::TestParamInfo<PurgeCase> &info) { return std::string(info.param.name); });

TEST(ServerLine, RawPortPassesEveryByteUnchanged)
{
    bytes frame;
    ScriptedServer server([&](int client) {
        frame = ReceiveSome(client, 3, 3000);
        SendAll(client, {0xFF, 0x00, 0xFF});
        ReceiveSome(client, 100000, 1000);
    });
    TExchangeKernel kernel;
    ASSERT_TRUE(kernel.Open(server.Url("tcp"))) << kernel.GetLastError();
    std::string answer;
    ASSERT_TRUE(kernel.RawExchange({0xFF, 0x55, 0xFF}, answer, false)) << kernel.GetLastError();
    // The answer is the single 0xFF before the 0x00; on a raw port that byte is neither undoubled
    // nor taken as a command.
    EXPECT_EQ(answer, std::string("\xFF"));
    EXPECT_EQ(frame, (bytes{0xFF, 0x55, 0xFF}));
}

TEST(ServerLine, DroppedConnectionIsALostPort)
{
    // The server keeps the connection for 300 ms and then lets it end.
    ScriptedServer server([](int) { std::this_thread::sleep_for(milliseconds(300)); });
    TExchangeKernel kernel;
    ASSERT_TRUE(kernel.Open(server.Url("tcp"))) << kernel.GetLastError();
    // Waits past those 300 ms, so the close has happened before the read.
    std::this_thread::sleep_for(milliseconds(600));
    bytes data;
    // The first use after the close must find it and report the port as lost.
    EXPECT_FALSE(kernel.ReadBlock(0x10, 4, data));
    EXPECT_EQ(kernel.GetLastError(), "Port \"" + server.Url("tcp") + "\" lost (connection closed by the server)");
}

} // namespace
