#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/bytes.h"
#include "link/rs485mode.h"

enum TParityType : int32_t { NoneParity = 0, OddParity = 1, EvenParity = 2 };

// A set of flags; bit 0 asks for hardware RTS/CTS flow control.
enum TSerialFlag : int32_t { RtsCtsFlowControl = 1 << 0 };
using TSerialFlags = int32_t;

// Serial settings, six 32-bit fields in this order.
struct CPOpenParamRType {
    int32_t BaudRate = 19200;
    int32_t DataBits = 8;
    TParityType Parity = NoneParity;
    int32_t StopBits = 1;
    TSerialFlags Flags = 0;
    int32_t Reserved = 2048; // carried along, never read by the set-up
};
using CPOpenParamRPtrType = CPOpenParamRType *;

// Thin layer over the terminal interface. Reads never wait: VMIN = VTIME = 0.
// SerialOpen holds the port for exclusive use until SerialClose; a port that another
// descriptor holds gives a negative result like a missing one. Only a character device that is a
// terminal opens: anything else gives a negative result with errno ENOTTY, and nothing is written
// to it. A held port gives EBUSY; other failures keep the system's errno. SerialOpen asks the
// driver for low-latency mode where it has one. SerialClose gives the terminal back the
// attributes and the latency mode it had when SerialOpen found it.
int32_t SerialOpen(const std::string &path, const CPOpenParamRType &settings);
void SerialSetup(int32_t fd, const CPOpenParamRType &settings);
void SerialClose(int32_t fd);
int32_t SerialInCount(int32_t fd);
void SerialPurgeInput(int32_t fd);
int32_t SerialRead(int32_t fd, uint8_t *buffer, int32_t count);
int32_t SerialWrite(int32_t fd, const uint8_t *buffer, int32_t count);
// Waits at most timeoutMs for bytes to arrive. False only when the line has hung up or failed;
// true when bytes are waiting, the time is up or a signal came: the caller looks again.
bool SerialWaitInput(int32_t fd, int timeoutMs);
// The rate and the character size SerialSetup actually gives for these settings.
int32_t SerialBaudRate(int32_t baudRate);
int32_t SerialDataBits(int32_t dataBits);
// How long the adapter at path (open as fd) may keep received bytes before it hands them over,
// in ms: its latency timer when it is not in low-latency mode; 0 for a port that hands them
// over at once (a pty, an adapter in low-latency mode).
int SerialHoldBackMs(int32_t fd, const std::string &path);
// Sets the RS-485 mode of the port open as fd as wish asks: reads the driver's record, changes
// only what was asked, writes it and reads it back; SerialClose gives the found record back.
// Returns what the user should hear once: empty, kSwitchesByItself (On on a port whose driver
// has no such mode), or what the driver refused or did not take.
std::string SerialSetRs485(int32_t fd, const Rs485Wish &wish);
// The driver's RS-485 record of the port open as fd; nullopt where it has none.
std::optional<serial_rs485> SerialRs485(int32_t fd);
// True when the device behind fd has gone (an unplugged adapter hangs its terminal up).
bool SerialHungUp(int32_t fd);

// Candidate device nodes in folder: ttyUSB* (any that opens) then ttyACM* (only those whose
// driver answers the serial-information query), comma-separated, items with a blank, comma
// or double quote enclosed in double quotes.
std::string ListPorts(const std::string &folder = "/dev");
// Every entry of folder named ttyUSB* and then ttyACM*, in the listing's order, whether it opens
// or not: what ListPorts looks at.
std::vector<std::string> PortCandidates(const std::string &folder = "/dev");
// The items of such a list, quotes removed (a doubled quote inside stands for one).
std::vector<std::string> SplitPortList(const std::string &text);
