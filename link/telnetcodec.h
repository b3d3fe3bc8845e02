#pragma once

#include <cstdint>
#include <functional>

#include "link/bytes.h"

// Telnet framing (RFC 854) as far as a serial server's line needs it, with the serial port
// control option (RFC 2217).
namespace telnet {

constexpr uint8_t kIAC = 255;
constexpr uint8_t kDONT = 254;
constexpr uint8_t kDO = 253;
constexpr uint8_t kWONT = 252;
constexpr uint8_t kWILL = 251;
constexpr uint8_t kSB = 250;
constexpr uint8_t kSE = 240;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;

// Serial port control commands from the client; the server answers with the code plus 100.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerAnswer = 100;

// PURGE-DATA values: what arrived from the serial line and waits for the client; what waits
// to go out on the line; both.
constexpr uint8_t kPurgeReceived = 1;
constexpr uint8_t kPurgeBoth = 3;

// Data as it goes on the wire: each 0xFF doubled.
bytes Escape(const uint8_t *data, size_t count);
// IAC verb option.
bytes Negotiation(uint8_t verb, uint8_t option);
// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
bytes ComPortCommand(uint8_t command, const bytes &value);

// What the stream from the server holds, in the order it came.
struct DecoderSink {
    std::function<void(uint8_t)> data;
    std::function<void(uint8_t verb, uint8_t option)> negotiation;
    // The bytes between IAC SB and IAC SE, unescaped: the option first.
    std::function<void(const bytes &)> subnegotiation;
};

// Splits the server's stream into data and commands; a command cut between two reads is
// finished by the next one.
class Decoder {
public:
    void Feed(const uint8_t *chunk, size_t count, const DecoderSink &sink);

private:
    enum class State { Data, Command, Option, Sub, SubCommand };
    State state = State::Data;
    uint8_t verb = 0;
    bytes sub;
};

} // namespace telnet
