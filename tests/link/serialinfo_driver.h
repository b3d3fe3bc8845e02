#pragma once

#include <string>

// The test program interposes ioctl. A pty's driver has no serial information, so a test can
// make the terminal at path answer TIOCGSERIAL and TIOCSSERIAL as a USB-serial driver does:
// flags kept per terminal, a set refused with refusal (an errno) when that is not 0. Every other
// request, and every other terminal, reaches the real driver.
void ServeSerialInfo(const std::string &path, int flags, int refusal = 0);
void StopServingSerialInfo();
// The flags the stand-in driver holds now for the served terminal.
int ServedSerialFlags();
// How many times TIOCSSERIAL reached the stand-in driver.
int SerialInfoSets();
