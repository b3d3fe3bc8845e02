#include "cli/provision/ledger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "cli/errors.h"
#include "cli/printable.h"
#include "cli/provision/csvline.h"

namespace {

constexpr size_t kFields = 7;
constexpr size_t kDevEuiField = 4;
constexpr size_t kResultField = 5;
constexpr size_t kReasonField = 6;

const std::string kWhatItMustBe = "the report must be a regular file, or a new path in a writable folder";

[[noreturn]] void Fail(const std::string &path)
{
    throw CommandFailed(path + ": " + std::strerror(errno));
}

std::string Text(int fd, const std::string &path)
{
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(path);
        if (n == 0) return text;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

off_t SizeOf(int fd, const std::string &path)
{
    struct stat status{};
    if (::fstat(fd, &status) != 0) Fail(path);
    return status.st_size;
}

// A write failed part-way and the part could not be cut back: the report ends in a broken line.
class CutBackFailed : public CommandFailed {
public:
    using CommandFailed::CommandFailed;
};

// Appends text whole or not at all: a write that fails part-way is cut back, so that the next
// line cannot be glued to a broken one.
void AppendWhole(int fd, const std::string &path, const std::string &text)
{
    const off_t size = SizeOf(fd, path);
    const auto cutBack = [&](int error) {
        if (::ftruncate(fd, size) != 0)
            throw CutBackFailed(path + ": " + std::strerror(error) + "; what was written of the line could not be cut " +
                                "back (" + std::strerror(errno) + "), so its last line is broken: delete that line " +
                                "before the report is used again");
        errno = error;
        Fail(path);
    };
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) cutBack(n == 0 ? ENOSPC : errno);
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) cutBack(errno);
}

std::string FirstLine(const std::string &text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

bool StartsWithHeader(const std::string &text)
{
    return text.find('\n') != std::string::npos && FirstLine(text) == kReportHeader;
}

std::string Now()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string Line(const Attempt &attempt, bool done, const std::string &reason)
{
    return Now() + "," + CsvField(attempt.port) + "," + CsvField(attempt.about) + "," + CsvField(attempt.firmware) +
           "," + CsvField(attempt.devEui) + "," + (done ? "done" : "failed") + "," + CsvField(reason);
}

// A line that is no record, upper case and without the separators a DevEUI may be written with.
std::string Squeezed(const std::string &line)
{
    std::string text;
    for (const char c : line)
        if (std::isxdigit(static_cast<unsigned char>(c))) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (!std::strchr(" -:.", c)) text += ' ';
    return text;
}

// Every record after the header, DevEUIs as identities give them. Lines that do not read as a
// record go to broken.
std::vector<std::vector<std::string>> Records(const std::string &report, std::vector<std::string> *broken = nullptr)
{
    std::vector<std::vector<std::string>> records;
    std::istringstream lines(report);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        auto fields = SplitCsvLine(line);
        if (fields && fields->size() == kFields) {
            (*fields)[kDevEuiField] = NormalDevEui((*fields)[kDevEuiField]);
            records.push_back(std::move(*fields));
        } else if (broken && !line.empty()) {
            broken->push_back(line);
        }
    }
    return records;
}

// Every DevEUI the report names. A line that does not read as a record still uses every
// identity whose DevEUI it holds, so that nothing is handed out twice.
std::set<std::string> UsedDevEuis(const std::string &report, const std::vector<Identity> &identities)
{
    std::set<std::string> used;
    std::vector<std::string> broken;
    for (const auto &record : Records(report, &broken)) used.insert(record[kDevEuiField]);
    for (const std::string &line : broken)
        for (const Identity &identity : identities)
            if (Squeezed(line).find(identity.devEui) != std::string::npos) used.insert(identity.devEui);
    return used;
}

UnitState StateBy(const std::vector<std::string> &record)
{
    if (record[kResultField] == "done") return UnitState::Done;
    const std::string &reason = record[kReasonField];
    return reason == kNotFinished || reason.ends_with(kKeptWithModem) ? UnitState::NotFinished : UnitState::Failed;
}

} // namespace

void CheckReport(const std::string &path)
{
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        const std::string name = folder.empty() ? "." : folder.string();
        if (errno == ENOENT && ::access(name.c_str(), W_OK | X_OK) == 0) return;
        throw UsageError(path + ": " + std::strerror(errno == ENOENT ? EACCES : errno) + "; " + kWhatItMustBe);
    }
    if (!S_ISREG(status.st_mode)) throw UsageError(path + ": not a regular file; " + kWhatItMustBe);
    if (::access(path.c_str(), R_OK | W_OK) != 0) throw UsageError(path + ": " + std::strerror(errno) + "; " + kWhatItMustBe);
    std::ifstream file(path);
    std::string first;
    if (std::getline(file, first) && FirstLine(first) != kReportHeader)
        throw UsageError(path + ": not a provisioning report: its first line must be " + kReportHeader);
}

// The report locked against every other taker, checked to be still the report held open.
class Ledger::Lock {
public:
    // check: see whether the path still names the report (opening has nothing to compare yet).
    explicit Lock(Ledger &ledger, bool check = true) : ledger_(ledger), guard_(ledger.threads_)
    {
        while (::flock(ledger_.fd_, LOCK_EX) != 0)
            if (errno != EINTR) Fail(ledger_.path_);
        if (check && !ledger_.replaced_ && !StillTheReport()) ledger_.replaced_ = true;
    }
    ~Lock() { ::flock(ledger_.fd_, LOCK_UN); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    std::string Text() { return ::Text(ledger_.fd_, ledger_.path_); }
    // Once a line is left broken nothing more is written: the next line would be glued to it.
    // The station stops as it does for a replaced report.
    void Append(const std::string &line)
    {
        if (!ledger_.broken_.empty()) throw CommandFailed(ledger_.broken_);
        try {
            AppendWhole(ledger_.fd_, ledger_.path_, line + "\n");
        } catch (const CutBackFailed &error) {
            ledger_.broken_ = error.what();
            ledger_.replaced_ = true;
            throw;
        }
    }

private:
    bool StillTheReport()
    {
        struct stat held{}, named{};
        if (::fstat(ledger_.fd_, &held) != 0 || ::stat(ledger_.path_.c_str(), &named) != 0) return false;
        if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return false;
        std::string start(std::strlen(kReportHeader) + 2, '\0'); // room for a CR and the LF
        const ssize_t n = ::pread(ledger_.fd_, start.data(), start.size(), 0);
        return n > 0 && StartsWithHeader(start.substr(0, static_cast<size_t>(n)));
    }

    Ledger &ledger_;
    std::lock_guard<std::mutex> guard_;
};

Ledger::Ledger(std::string path) : path_(std::move(path))
{
    // Not blocking: a FIFO must be refused, not waited on.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd_ < 0) throw UsageError(path_ + ": " + std::strerror(errno) + "; " + kWhatItMustBe);
    struct stat status{};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd_);
        throw UsageError(path_ + ": not a regular file; " + kWhatItMustBe);
    }
    try {
        Lock lock(*this, false);
        const std::string text = lock.Text();
        if (text.empty()) {
            lock.Append(kReportHeader);
            return;
        }
        if (FirstLine(text) != kReportHeader)
            throw UsageError(path_ + ": not a provisioning report: its first line must be " + kReportHeader);
        if (text.ends_with('\n')) return;
        const size_t lastStart = text.rfind('\n') + 1; // 0: the header alone, without its newline
        const std::string last = text.substr(lastStart);
        const auto fields = SplitCsvLine(last);
        if (lastStart == 0 || (fields && fields->size() == kFields)) {
            // A whole record that only lacks its newline: dropping a done line would hand its
            // identity out again.
            AppendWhole(fd_, path_, "\n");
        } else {
            if (::ftruncate(fd_, static_cast<off_t>(lastStart)) != 0 || ::fsync(fd_) != 0) Fail(path_);
            repair_ = path_ + ": its last line was cut short and is dropped: " + Printable(last);
        }
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

Ledger::~Ledger()
{
    ::close(fd_);
}

Taking Ledger::Take(const std::vector<Identity> &identities, Attempt &attempt, const IdentityCheck &check)
{
    Lock lock(*this);
    Taking taking;
    if (replaced_) return taking;
    const std::set<std::string> used = UsedDevEuis(lock.Text(), identities);
    for (const Identity &identity : identities) {
        if (used.contains(identity.devEui)) continue;
        const IdentityLook look = check ? check(identity) : IdentityLook{};
        if (look.verdict == IdentityLook::Unknown) {
            taking.failure = look.reason;
            return taking;
        }
        Attempt candidate = attempt;
        candidate.devEui = identity.devEui;
        if (look.verdict == IdentityLook::Used) {
            lock.Append(Line(candidate, false, kAlreadyOnServer));
            ++taking.usedElsewhere;
            continue;
        }
        lock.Append(Line(candidate, false, kNotFinished));
        attempt = candidate;
        taking.identity = &identity;
        return taking;
    }
    return taking;
}

UnitState Ledger::StateOf(const std::string &devEui)
{
    Lock lock(*this);
    UnitState state = UnitState::Unknown;
    const std::string wanted = NormalDevEui(devEui);
    for (const auto &record : Records(lock.Text()))
        if (record[kDevEuiField] == wanted) state = StateBy(record);
    return state;
}

IdentityTally Ledger::Tally(const std::vector<Identity> &identities)
{
    Lock lock(*this);
    const std::string text = lock.Text();
    std::map<std::string, UnitState> states;
    for (const auto &record : Records(text)) states[record[kDevEuiField]] = StateBy(record);
    const std::set<std::string> used = UsedDevEuis(text, identities);
    IdentityTally tally;
    for (const Identity &identity : identities) {
        const auto state = states.find(identity.devEui);
        if (state != states.end() && state->second == UnitState::Done) ++tally.done;
        else if (used.contains(identity.devEui)) ++tally.usedUp;
        else ++tally.left;
    }
    return tally;
}

void Ledger::Record(const Attempt &attempt, bool done, const std::string &reason)
{
    Lock lock(*this);
    lock.Append(Line(attempt, done, reason));
}
