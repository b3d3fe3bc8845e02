#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/fixtures/ptypair.h"

// A serial line between the program's port (a pty) and the modem emulator. A pty alone hands
// the host's request over at once; here each byte the host writes reaches the emulator one byte
// time after the previous one has, as through a real UART at the given baud rate. Answers go
// straight through: the emulator paces its own. The emulator's end is a socket, which passes
// bytes on at once, so that the only pty on the way is the program's own port.
class PacedLine {
public:
    explicit PacedLine(int baud); // throws std::runtime_error when the line cannot be set up
    ~PacedLine();
    PacedLine(const PacedLine &) = delete;
    PacedLine &operator=(const PacedLine &) = delete;

    const std::string &HostPath() const { return host_.slavePath; } // the port the program opens
    int DeviceFd() const { return deviceEnds_[1]; }                 // the end the emulator serves
    // The longest a byte reached the emulator after its time since the last call: a stall of
    // the bench's own line, which a real UART never has within a frame.
    std::chrono::nanoseconds TakeWorstLateness() { return worstLateness_.exchange(std::chrono::nanoseconds{0}); }

private:
    void CarryToDevice();
    void CarryToHost();

    const std::chrono::nanoseconds byteTime_;
    PtyPair host_;
    int deviceEnds_[2] = {-1, -1}; // the line's end, the emulator's end
    std::atomic<bool> stop_{false};
    std::atomic<std::chrono::nanoseconds> worstLateness_{std::chrono::nanoseconds{0}};
    std::thread toDevice_;
    std::thread toHost_;
};
