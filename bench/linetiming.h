#pragma once

// The line and the device that the link figures run against, and the protocol's waits that
// their models are made of.

constexpr int kBaud = 19200;
constexpr double kByteMs = 10.0 * 1000.0 / kBaud; // start bit, 8 data bits, stop bit: about 0.52 ms
constexpr int kTurnaroundMs = 2;                   // the device's think time before every answer
constexpr int kRowProgrammingMs = 5;               // the bootloader's time to program one row

constexpr double kLookMs = 30;          // Exchange sleeps this long before every look at the port
constexpr double kSecondChanceMs = 300; // RawExchange's one wait when nothing has come yet
