#pragma once

#include <gtest/gtest.h>

#include <string>

#include "emulator/modememulator.h"
#include "tests/fixtures/ptypair.h"

// A host's end of the line to a running emulator: writes requests, collects answers.
class EmulatorLine : public ::testing::Test {
protected:
    EmulatorLine();
    ~EmulatorLine() override;

    void Send(const bytes &request);
    // Everything that arrives until the line stays silent: firstMs before the first byte,
    // silenceMs after any byte; both generous, since a busy machine may leave the emulator
    // waiting for the processor for hundreds of ms.
    bytes Collect(int firstMs = 2000, int silenceMs = 400);
    bytes Exchange(const bytes &request);

    PtyPair pty;
    emu::ModemEmulator modem{pty.master};
    int host = -1;
};

// "55 2B C0" -> {0x55, 0x2B, 0xC0}
bytes Hex(const std::string &text);
bytes Text(const std::string &text);
emu::Fault MakeFault(emu::Fault::Kind kind, int value = 0, bytes data = {});
