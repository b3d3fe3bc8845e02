#pragma once

#include <linux/serial.h>

#include <string>

// A pty has no RS-485 mode. The test program's ioctl stand-in (serialinfo_driver.cpp) can make
// the terminal at path answer TIOCGRS485 and TIOCSRS485 as the kernel's serial core does: a set
// record is read back with a missing RTS level made "RTS on send" and delays cut to 100 ms; a
// set is refused with refusal (an errno) when that is not 0.
void ServeRs485(const std::string &path, const serial_rs485 &record, int refusal = 0);
void StopServingRs485();
// The record the stand-in holds now, and how many sets reached it.
serial_rs485 ServedRs485();
int Rs485Sets();

// Answers request for fd when it is an RS-485 request for the served terminal: true with its
// result (0, or -1 with errno set); false for everything else.
bool AnswerRs485Request(int fd, unsigned long request, void *argument, int &result);
