#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "emulator/modememulator.h"
#include "tests/cli/clirun.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/tempfolder.h"

// An emulated modem on a pty and the lora-modem binary run against it.
class CliModemTest : public ::testing::Test {
protected:
    void SetUp() override { modem.Start(); }

    // lora-modem --port <the pty> args..., with a patient answer wait unless args name one or
    // the test is about the modem's own.
    CliRun Run(std::vector<std::string> args, const std::function<void(pid_t)> &started = {});

    // Runs args with "%F" standing for path and expects exit 2, nothing on stdout, err (with
    // "%F" too) on stderr and nothing sent.
    void ExpectRefused(const std::vector<std::string> &args, const std::string &err, const std::string &path);

    // The items and data of the write requests the modem received, in order.
    std::vector<std::pair<uint8_t, bytes>> Writes() const;
    // True when the modem received nothing at all.
    bool NothingReceived() const { return modem.ReceivedFrames().empty(); }

    PtyPair pty;
    emu::ModemEmulator modem{pty.master};
    TempFolder folder;
    // False for a test of the default answer wait itself.
    bool patientAnswerWait = true;
};
