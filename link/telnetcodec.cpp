/*
 * Builds the Telnet bytes the client sends and splits the server's stream back into data,
 * negotiations and subnegotiations. Escape doubles every IAC, and ComPortCommand applies it to
 * command values too. Decoder is a state machine whose state, verb and partial subnegotiation
 * persist between Feed calls.
 */
#include "link/telnetcodec.h"

namespace telnet {

bytes Escape(const uint8_t *data, size_t count)
{
    bytes wire;
    // Room for a few doubled bytes, e.g. 34 for 32; the vector grows if more are needed.
    wire.reserve(count + count / 16);
    for (size_t i = 0; i < count; ++i) {
        wire.push_back(data[i]);
        if (data[i] == kIAC) wire.push_back(kIAC);
    }
    return wire;
}

bytes Negotiation(uint8_t verb, uint8_t option)
{
    return {kIAC, verb, option};
}

bytes ComPortCommand(uint8_t command, const bytes &value)
{
    bytes wire{kIAC, kSB, kComPort, command};
    // An unescaped 0xFF in the value would read as IAC and end the subnegotiation early.
    const bytes escaped = Escape(value.data(), value.size());
    wire.insert(wire.end(), escaped.begin(), escaped.end());
    wire.push_back(kIAC);
    wire.push_back(kSE);
    return wire;
}

void Decoder::Feed(const uint8_t *chunk, size_t count, const DecoderSink &sink)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = chunk[i];
        switch (state) {
        case State::Data:
            if (c == kIAC) state = State::Command;
            else sink.data(c);
            break;
        case State::Command:
            // IAC IAC is one data byte 0xFF.
            if (c == kIAC) {
                sink.data(kIAC);
                state = State::Data;
            } else if (c == kWILL || c == kWONT || c == kDO || c == kDONT) {
                verb = c;
                state = State::Option;
            } else if (c == kSB) {
                sub.clear();
                state = State::Sub;
            } else {
                state = State::Data; // a one-byte command (NOP, go-ahead, ...): nothing for the line
            }
            break;
        case State::Option:
            // The option byte completes the three-byte IAC verb option.
            sink.negotiation(verb, c);
            state = State::Data;
            break;
        case State::Sub:
            if (c == kIAC) state = State::SubCommand;
            else sub.push_back(c);
            break;
        case State::SubCommand:
            // Inside a subnegotiation IAC IAC is likewise one 0xFF.
            if (c == kIAC) {
                sub.push_back(kIAC);
                state = State::Sub;
            } else {
                // IAC SE ends it; any other command here is a broken one and ends it too.
                sink.subnegotiation(sub);
                sub.clear();
                state = State::Data;
            }
            break;
        }
    }
}

} // namespace telnet
