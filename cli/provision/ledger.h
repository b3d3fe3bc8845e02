#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/provision/identities.h"

// What Ledger(path) would refuse, found without creating or changing anything: UsageError.
void CheckReport(const std::string &path);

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
// The end of the reason of a failed line whose identity stays with its modem (written into it,
// nothing of it on the server): as with kNotFinished, the next run on that modem finishes it.
constexpr const char *kKeptWithModem = "not finished: the identity stays with this modem";
// The reason on the line of an identity that another report or station registered first.
constexpr const char *kAlreadyOnServer = "already on the server";

// What the report's last line for a DevEUI says of that unit.
enum class UnitState { Unknown, NotFinished, Failed, Done };

// What a look elsewhere (the network server) says of an identity about to be handed out.
struct IdentityLook {
    enum { Free, Used, Unknown } verdict = Free;
    std::string reason; // Unknown: why the look failed
};
using IdentityCheck = std::function<IdentityLook(const Identity &)>;

// The identities of a file as the report sees them: done (a done line last), used up (named,
// without a done line last: failed, not finished, already on the server) and left.
struct IdentityTally {
    size_t done = 0;
    size_t usedUp = 0;
    size_t left = 0;
};

// What Take gives a unit.
struct Taking {
    const Identity *identity = nullptr; // nullptr: none handed out
    std::string failure;                // the look elsewhere failed; no identity was used
    size_t usedElsewhere = 0;           // identities found used elsewhere and recorded as used
};

// The report of a provisioning run, which is also the ledger of the identities used. It stays
// open for the whole run. Every line is written whole and on disk before the caller goes on,
// under a lock on the file that every worker of every process on this machine takes; under that
// lock the path must still name the file held open and the file must still begin with the
// header, or the report counts as replaced and no identity is handed out any more.
class Ledger {
public:
    // Opens the report, creating it with its header, or checks the header of one that exists;
    // a last line cut short is dropped (see Repair). UsageError when it cannot be used.
    explicit Ledger(std::string path);
    ~Ledger();
    Ledger(const Ledger &) = delete;
    Ledger &operator=(const Ledger &) = delete;

    // What opening mended, for the user: a cut line dropped; empty when nothing.
    const std::string &Repair() const { return repair_; }

    // The first identity the report does not name, written to it at once as taken by attempt
    // ("failed,not finished"). check, when given, looks at each candidate first: one used
    // elsewhere gets a line "failed,already on the server" and the next one is looked at.
    Taking Take(const std::vector<Identity> &identities, Attempt &attempt, const IdentityCheck &check = {});

    // The state of the unit with this DevEUI by its last line.
    UnitState StateOf(const std::string &devEui);

    IdentityTally Tally(const std::vector<Identity> &identities);

    // The attempt's outcome: "done" with no reason, or "failed" and why. Goes into the file held
    // open even when the report was replaced, so that a unit under way is accounted for.
    void Record(const Attempt &attempt, bool done, const std::string &reason);

    // True once a lock found the path naming another file, or none, or the file without its
    // header; or once a line that failed part-way could not be cut back (then nothing more is
    // written to it).
    bool Replaced() const { return replaced_; }

private:
    class Lock;

    std::string path_;
    int fd_ = -1;
    std::mutex threads_; // flock does not tell this process's workers apart
    std::atomic<bool> replaced_ = false;
    std::string repair_;
    std::string broken_; // why nothing more may be written: a broken line could not be cut back
};
