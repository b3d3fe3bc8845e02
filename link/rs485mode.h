#pragma once

#include <linux/serial.h>

#include <cstdint>
#include <optional>
#include <string>

// What the user asks of a port's RS-485 mode. Keep leaves the port as the system configured it;
// the other fields count only with On, and an empty one leaves the driver's value.
enum class Rs485Switch { Keep, On, Off };

struct Rs485Wish {
    Rs485Switch mode = Rs485Switch::Keep;
    std::optional<bool> rtsHighOnSend;
    std::optional<uint32_t> delayBeforeSendMs;
    std::optional<uint32_t> delayAfterSendMs;
};

// The record to write for found (what the driver gave): found with only what wish asks changed,
// so that flags the driver or the device tree set (receiving during sending, bus termination,
// addressing) stay. Nothing to write is nullopt (Keep).
std::optional<serial_rs485> Rs485RecordToWrite(const serial_rs485 &found, const Rs485Wish &wish);

// What of wish the driver did not take, as read back after the write, in the user's words
// ("RS-485 mode stayed off", "delay before send 100 ms, not 500"); empty when it took everything.
std::string Rs485Shortfall(const Rs485Wish &wish, const serial_rs485 &readBack);

// A port's mode as the driver reports it: "off", or "on, RTS high on send, delays 5/0 ms"
// (before/after send).
std::string Rs485StateText(const serial_rs485 &record);

// What is said when On meets a port whose driver has no RS-485 mode (a USB adapter, a pty).
constexpr const char *kSwitchesByItself = "this port switches direction by itself";

// The wish as the settings or the command line write it; an empty text leaves its part as it is.
struct Rs485Texts {
    std::string mode;              // keep, on, off
    std::string rtsOnSend;         // high, low
    std::string delayBeforeSendMs; // 0 to kMaxSendDelayMs
    std::string delayAfterSendMs;
};

constexpr uint32_t kMaxSendDelayMs = 1000;

// Each text's complaint, empty when it names a value (or is empty): "keep, on or off, not \"x\"".
std::string Rs485ModeFault(const std::string &text);
std::string RtsOnSendFault(const std::string &text);
std::string SendDelayFault(const std::string &text);

// The wish the texts name; nullopt when one names nothing, fault then saying which and why
// ("rs485: keep, on or off, not \"x\"").
std::optional<Rs485Wish> Rs485WishOf(const Rs485Texts &texts, std::string &fault);

// over's non-empty texts in place of under's: the command line over the settings.
Rs485Texts Rs485TextsOver(const Rs485Texts &under, const Rs485Texts &over);
