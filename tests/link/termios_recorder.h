#pragma once

#include <termios.h>

// The test program interposes tcsetattr: every call still reaches the terminal, and the
// attributes asked for are kept per descriptor. A pty forces 8 data bits without parity
// whatever it is asked, so only the request shows what a real adapter would be given.
bool RequestedAttributes(int fd, termios &attributes);
