/*
 * Drives a modem emulator from the host end of a pseudo-terminal pair for gtest fixtures. The
 * constructor opens the slave side and starts the emulator, and the destructor stops it before
 * closing the line. Send writes a whole request, Collect reads until the line falls silent, and
 * Exchange does both. Hex, Text and MakeFault build the bytes and faults that tests send.
 */
#include "tests/emulator/emulatorline.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <sstream>

#include "tests/fixtures/modemfault.h"

EmulatorLine::EmulatorLine()
{
    // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal.
    host = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
    modem.Start();
}

EmulatorLine::~EmulatorLine()
{
    modem.Stop();
    ::close(host);
}

void EmulatorLine::Send(const bytes &request)
{
    // A short write fails the test instead of leaving half a request on the line.
    ASSERT_EQ(::write(host, request.data(), request.size()), ssize_t(request.size()));
}

bytes EmulatorLine::Collect(int firstMs, int silenceMs)
{
    bytes answer;
    // Capped at 1000 reads, so a line that never goes quiet still ends.
    for (int reads = 0; reads < 1000; ++reads) {
        pollfd line{host, POLLIN, 0};
        if (::poll(&line, 1, answer.empty() ? firstMs : silenceMs) <= 0) break;
        uint8_t buffer[512];
        const ssize_t got = ::read(host, buffer, sizeof buffer);
        if (got <= 0) break;
        answer.insert(answer.end(), buffer, buffer + got);
    }
    return answer;
}

bytes EmulatorLine::Exchange(const bytes &request)
{
    Send(request);
    return Collect();
}

bytes Hex(const std::string &text)
{
    bytes result;
    std::istringstream stream(text);
    unsigned value;
    while (stream >> std::hex >> value) result.push_back(uint8_t(value));
    return result;
}

bytes Text(const std::string &text) { return bytes(text.begin(), text.end()); }

emu::Fault MakeFault(emu::Fault::Kind kind, int value, bytes data)
{
    emu::Fault fault = ModemFault(kind, value);
    fault.data = std::move(data);
    return fault;
}
