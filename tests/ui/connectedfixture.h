#pragma once

#include <memory>

#include "emulator/modememulator.h"
#include "tests/fixtures/ptypair.h"
#include "tests/ui/formfixture.h"

// A window whose port panel has opened a pty with the modem emulator on the other side.
class ConnectedFormFixture : public FormFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    PtyPair pty;
    std::unique_ptr<emu::ModemEmulator> modem;
};
