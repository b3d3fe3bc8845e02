#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/serial.h"

// The byte line under the kernel: a local serial device or a port of a serial server. Reads
// never wait; WaitInput is the one call that does. Destroying the line closes it.
class LineTransport {
public:
    virtual ~LineTransport() = default;

    // The descriptor the line holds, greater than 0.
    virtual int32_t Descriptor() const = 0;
    // Returns the number of bytes taken, negative on failure.
    virtual int32_t Write(const uint8_t *buffer, int32_t count) = 0;
    // Received bytes that a Read would return now.
    virtual int32_t InCount() = 0;
    // Returns at once with what is waiting (possibly nothing), negative on failure.
    virtual int32_t Read(uint8_t *buffer, int32_t count) = 0;
    // Waits at most timeoutMs for bytes to arrive. False only when the line has gone or failed;
    // true when bytes are waiting, the time is up or a signal came: the caller looks again.
    virtual bool WaitInput(int timeoutMs) = 0;
    // How long the line may hold back what the device sent before passing it on, in ms: 0 for a
    // local line; a serial server keeps bytes until the line is quiet or its own time is up,
    // so an answer reaches this program in pieces with gaps up to that long.
    virtual int HoldBackMs() const = 0;
    // How long an answer that is one whole frame is given for more bytes that would make it
    // something else (a trailing byte, a second frame): the line's gap between frames plus
    // what an adapter may hold back. 0 where the line passes a frame on only when it is whole.
    virtual int FrameGuardMs() const = 0;
    // Discards what was received and not read yet; with onItsWay, also what a serial server has
    // taken from the line and not passed on yet (worth its round trip only when something may
    // be there: after an exchange that did not end with a whole answer).
    virtual void PurgeInput(bool onItsWay) = 0;
    // The text for a line that has gone ("Port ... lost ..."), empty while it holds.
    virtual std::string LostText() = 0;
};

// A line that could not be opened leaves line empty; result is then what the operating
// system gave (not greater than 0), error its error number (EINVAL for a malformed serial
// server address, EIO for any other fault of a serial server) and fault, when not empty,
// the reason in the user's words.
struct LineOpening {
    std::unique_ptr<LineTransport> line;
    int32_t result = 0;
    int error = 0;
    std::string fault;
    std::string note; // what the user should hear of an opened line, once (its RS-485 mode)
};

// Opens path: a device node, or a serial server's port (tcp://HOST:PORT, rfc2217://HOST:PORT).
// A device node's RS-485 mode is set as rs485 asks; a serial server switches its line itself.
LineOpening OpenLine(const std::string &path, const CPOpenParamRType &settings, const Rs485Wish &rs485 = {});
