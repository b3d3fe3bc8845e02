#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The global options and the two output streams every command shares.
struct CliOptions {
    std::string port;    // empty: LORA_MODEM_PORT, else the only USB serial port
    int address = -1;    // MODBUS address to talk to; -1: the kernel's default (85)
    bool json = false;   // one JSON document on stdout instead of text
    bool quiet = false;  // no progress or information on stderr
    int answerWaitMs = 30; // the first look for an answer and the silence that ends it
    int retries = -1;      // asks again after a missing or damaged answer; -1: the default
};

// How many times a read is asked again unless --retries says otherwise.
constexpr int kDefaultRetries = 2;

class CliContext {
public:
    CliOptions options;
    mutable bool printedJson = false; // the command's document is out: a failure adds none

    // A line of data on stdout (text mode).
    void Data(const std::string &line) const;
    // The command's one JSON document on stdout.
    void Json(const nlohmann::json &document) const;
    // Progress and information on stderr, unless quiet.
    void Info(const std::string &line) const;
    // A failure or warning on stderr, always.
    void Warn(const std::string &line) const;
};
