/*
 * Declares the line over a local serial device node. Each call goes to the serial functions on its
 * descriptor, it holds nothing back, and destroying it closes the descriptor, so it cannot be
 * copied.
 */
#pragma once

#include "link/linetransport.h"

// A serial device node of this machine (a USB-serial adapter).
class LocalLine final : public LineTransport {
public:
    LocalLine(int32_t fd, std::string path);
    ~LocalLine() override;
    LocalLine(const LocalLine &) = delete;
    LocalLine &operator=(const LocalLine &) = delete;

    int32_t Descriptor() const override { return fd; }
    int32_t Write(const uint8_t *buffer, int32_t count) override;
    int32_t InCount() override;
    int32_t Read(uint8_t *buffer, int32_t count) override;
    bool WaitInput(int timeoutMs) override;
    int HoldBackMs() const override { return 0; }
    int FrameGuardMs() const override { return frameGuardMs; }
    void PurgeInput(bool onItsWay) override;
    std::string LostText() override;

private:
    int32_t fd;
    std::string path;
    // Fixed at construction: the inter-frame gap plus what the driver may hold back.
    int frameGuardMs;
};
