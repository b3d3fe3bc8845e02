#pragma once

#include <string>
#include <vector>

#include "cli/provision/identities.h"

// One unit's attempt, as its lines in the report name it.
struct Attempt {
    std::string port;
    std::string about;    // the modem's about text
    std::string firmware; // the file flashed, empty when none
    std::string devEui;   // empty until an identity is taken
};

constexpr const char *kReportHeader = "time,port,about,firmware,dev_eui,result,reason";
// The reason on the line that takes an identity: until an outcome line follows, the attempt
// did not finish, and the identity stays used.
constexpr const char *kNotFinished = "not finished";

// The report of a provisioning run, which is also the ledger of the identities used. Every
// line is written whole and on disk before the caller goes on, under a lock on the file that
// every worker of every process on this machine takes.
class Ledger {
public:
    // Creates the report with its header, or checks the header of one that exists; UsageError
    // when it cannot be used.
    explicit Ledger(std::string path);

    // The first identity the report does not name, written to it at once as taken by attempt
    // ("failed,not finished"); nullptr when every identity has been used.
    const Identity *Take(const std::vector<Identity> &identities, Attempt &attempt);

    // True when the report has a unit with this DevEUI done.
    bool Done(const std::string &devEui);

    // The attempt's outcome: "done" with no reason, or "failed" and why.
    void Record(const Attempt &attempt, bool done, const std::string &reason);

private:
    std::string path_;
};
