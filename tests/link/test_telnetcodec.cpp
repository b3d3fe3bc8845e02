/*
 * Checks the telnet codec: Escape doubles 0xFF data bytes, ComPortCommand frames an RFC 2217
 * command and escapes only its value, and Decoder splits a received stream into data bytes,
 * negotiations and subnegotiations through a DecoderSink. Each decode case is fed once whole and
 * once one byte per Feed call, which passes only if the decoder keeps its state between calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/telnetcodec.h"

namespace {

// Everything the decoder reported, in order, as text for easy comparison.
struct Transcript {
    std::string events;
    // The sink's callbacks append to events: d<byte> for data, n<verb>/<option> for a negotiation,
    // and s followed by .<byte> for each subnegotiation byte, the option included.
    telnet::DecoderSink Sink()
    {
        telnet::DecoderSink sink;
        sink.data = [this](uint8_t c) { events += "d" + std::to_string(c) + " "; };
        sink.negotiation = [this](uint8_t verb, uint8_t option) {
            events += "n" + std::to_string(verb) + "/" + std::to_string(option) + " ";
        };
        sink.subnegotiation = [this](const bytes &sub) {
            events += "s";
            for (uint8_t b : sub) events += "." + std::to_string(b);
            events += " ";
        };
        return sink;
    }
};

TEST(TelnetCodec, DataByte0xFFIsDoubledOnTheWire)
{
    const bytes data{0x01, 0xFF, 0x02, 0xFF, 0xFF};
    // Each 0xFF becomes FF FF; every other byte passes as it is.
    EXPECT_EQ(telnet::Escape(data.data(), data.size()), (bytes{0x01, 0xFF, 0xFF, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(TelnetCodec, ComPortCommandEscapesItsValue)
{
    EXPECT_EQ(telnet::ComPortCommand(telnet::kSetBaudRate, {0x00, 0x00, 0x4B, 0x00}),
              (bytes{255, 250, 44, 1, 0x00, 0x00, 0x4B, 0x00, 255, 240}));
    // Only the 0xFF inside the value is doubled; the IAC SB and IAC SE framing stays single.
    EXPECT_EQ(telnet::ComPortCommand(telnet::kSetBaudRate, {0x00, 0x00, 0xFF, 0x00}),
              (bytes{255, 250, 44, 1, 0x00, 0x00, 0xFF, 0xFF, 0x00, 255, 240}));
}

struct DecodeCase {
    const char *name;
    bytes wire;
    std::string events;
};

class TelnetDecode : public testing::TestWithParam<DecodeCase> {};

// However the stream is cut into reads, the decoder reports the same.
TEST_P(TelnetDecode, WholeAndByteByByteGiveTheSameEvents)
{
    const DecodeCase &c = GetParam();
    Transcript whole;
    telnet::Decoder one;
    one.Feed(c.wire.data(), c.wire.size(), whole.Sink());
    EXPECT_EQ(whole.events, c.events);

    Transcript pieces;
    telnet::Decoder other;
    // One sink serves all the one-byte feeds, so events from every call land in the same
    // transcript.
    const telnet::DecoderSink sink = pieces.Sink();
    for (uint8_t b : c.wire) other.Feed(&b, 1, sink);
    EXPECT_EQ(pieces.events, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetDecode,
    testing::Values(DecodeCase{"PlainData", {0x55, 0x00, 0x0D}, "d85 d0 d13 "},
                    DecodeCase{"DoubledIacIsOneDataByte", {0x01, 255, 255, 0x02}, "d1 d255 d2 "},
                    DecodeCase{"Negotiations", {255, 253, 44, 0x07, 255, 251, 3}, "n253/44 d7 n251/3 "},
                    DecodeCase{"ComPortAnswer", {255, 250, 44, 101, 0, 0, 75, 0, 255, 240}, "s.44.101.0.0.75.0 "},
                    DecodeCase{"EscapedByteInsideAnAnswer", {255, 250, 44, 101, 0, 255, 255, 0, 0, 255, 240, 9},
                               "s.44.101.0.255.0.0 d9 "},
                    DecodeCase{"OneByteCommandsCarryNoData", {255, 241, 0x41, 255, 249, 0x42}, "d65 d66 "}),
    [](const testing::TestParamInfo<DecodeCase> &info) { return std::string(info.param.name); });

} // namespace
