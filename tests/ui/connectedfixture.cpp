/*
 * Starts a modem emulator on the pty's master end, links the slave path as ttyUSB0, opens it
 * through the form, and closes the window before the emulator is destroyed.
 */
#include "tests/ui/connectedfixture.h"

void ConnectedFormFixture::SetUp()
{
    FormFixture::SetUp();
    modem = std::make_unique<emu::ModemEmulator>(pty.master);
    modem->Start();
    LinkPort("ttyUSB0", QString::fromStdString(pty.slavePath));
    CreateForm();
    Click("OpenBtn");
    ASSERT_EQ(Status(1), "Port (device) opened");
}

void ConnectedFormFixture::TearDown()
{
    FormFixture::TearDown(); // closes the window, and with it the port
    modem.reset();
}
