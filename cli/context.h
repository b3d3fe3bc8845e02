#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "link/rs485mode.h"
#include "link/echomode.h"

// The global options and the two output streams every command shares.
struct CliOptions {
    std::string port;    // empty: LORA_MODEM_PORT, else the only USB serial port
    int address = -1;    // MODBUS address to talk to; -1: the kernel's default (85)
    bool json = false;   // JSON on stdout instead of text
    bool quiet = false;  // no progress or information on stderr
    int answerWaitMs = 30; // the first look for an answer and the silence that ends it
    int retries = -1;      // asks again after a missing or damaged answer; -1: the default
    Rs485Texts rs485;      // --rs485, --rts-on-send, --delay-before-send, --delay-after-send
    std::optional<EchoMode> echo; // --echo; unset: a site file's, else auto
};

// How many times a read is asked again unless --retries says otherwise.
constexpr int kDefaultRetries = 2;

// Every JSON text the program writes: compact with indent -1, bytes that are not UTF-8
// replaced by U+FFFD (device and file names are outside input and need not be UTF-8).
std::string JsonText(const nlohmann::json &json, int indent = -1);

// A failure as a script reads it: {"error": {"message": ..., "exit": N}}.
nlohmann::json ErrorJson(const std::string &message, int status);

class CliContext {
public:
    CliOptions options;
    mutable bool printedJson = false; // the command's document is out: a failure adds none
    mutable bool jsonLines = false;   // the command streams JSON Lines: a failure adds a line

    // A line of data on stdout (text mode), flushed at once so that a reader at the other end
    // of a pipe or a file cut short by a kill holds every line written.
    void Data(const std::string &line) const;
    // The command's one JSON document (an object) on stdout.
    void Json(const nlohmann::json &document) const;
    // One object of a JSON Lines stream on stdout, one line, flushed.
    void JsonLine(const nlohmann::json &object) const;
    // Progress and information on stderr, unless quiet.
    void Info(const std::string &line) const;
    // A failure or warning on stderr, always.
    void Warn(const std::string &line) const;
    // Says how a command failed: on stderr, and with --json also on stdout as ErrorJson (one
    // more line of a stream; nothing when the command's document is out already). Returns status.
    int Fail(int status, const std::string &message) const;
    // Flushes stdout at the end of the run. A write to it that failed (a full disk, a closed
    // pipe) is said on stderr and turns a success into exit status 1.
    int Finish(int status) const;
};
