#include "cli/provision/ledger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>

#include "cli/provision/csvline.h"
#include "cli/errors.h"

namespace {

constexpr size_t kDevEuiField = 4;
constexpr size_t kResultField = 5;

// The report, open and locked against every other taker until it goes out of scope.
class LockedReport {
public:
    explicit LockedReport(const std::string &path) : path_(path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0) throw CommandFailed(path + ": " + std::strerror(errno));
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) Fail();
    }
    ~LockedReport() { ::close(fd_); } // also lets the lock go
    LockedReport(const LockedReport &) = delete;
    LockedReport &operator=(const LockedReport &) = delete;

    std::string Text()
    {
        std::string text;
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail();
            if (n == 0) return text;
            text.append(buffer, static_cast<size_t>(n));
            at += n;
        }
    }

    // Appends line and puts it on disk. A line cut short by an earlier kill is closed first so
    // that the new one stands alone.
    void Append(std::string line)
    {
        struct stat status{};
        char last = '\n';
        if (::fstat(fd_, &status) != 0) Fail();
        if (status.st_size > 0 && ::pread(fd_, &last, 1, status.st_size - 1) != 1) Fail();
        if (last != '\n') line.insert(0, "\n");
        line += '\n';
        for (size_t written = 0; written < line.size();) {
            const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail();
            written += static_cast<size_t>(n);
        }
        if (::fsync(fd_) != 0) Fail();
    }

private:
    [[noreturn]] void Fail() { throw CommandFailed(path_ + ": " + std::strerror(errno)); }

    std::string path_;
    int fd_ = -1;
};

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

// Every DevEUI the report names. A line that does not read as a record (cut short by a kill)
// still uses every identity whose DevEUI it holds, so that nothing is handed out twice.
std::set<std::string> UsedDevEuis(const std::string &report, const std::vector<Identity> &identities)
{
    std::set<std::string> used;
    std::istringstream lines(report);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        const auto fields = SplitCsvLine(line);
        if (fields && fields->size() == 7) {
            used.insert((*fields)[kDevEuiField]);
            continue;
        }
        for (const Identity &identity : identities)
            if (line.find(identity.devEui) != std::string::npos) used.insert(identity.devEui);
    }
    return used;
}

} // namespace

Ledger::Ledger(std::string path) : path_(std::move(path))
{
    LockedReport report(path_);
    const std::string text = report.Text();
    if (text.empty()) {
        report.Append(kReportHeader);
        return;
    }
    if (text.compare(0, std::strlen(kReportHeader) + 1, std::string(kReportHeader) + "\n") != 0)
        throw UsageError(path_ + ": not a provisioning report: its first line must be " + kReportHeader);
}

const Identity *Ledger::Take(const std::vector<Identity> &identities, Attempt &attempt)
{
    LockedReport report(path_);
    const std::string text = report.Text();
    const std::set<std::string> used = UsedDevEuis(text, identities);
    for (const Identity &identity : identities) {
        if (used.contains(identity.devEui)) continue;
        attempt.devEui = identity.devEui;
        report.Append(Line(attempt, false, kNotFinished));
        return &identity;
    }
    return nullptr;
}

bool Ledger::Done(const std::string &devEui)
{
    LockedReport report(path_);
    std::istringstream lines(report.Text());
    std::string line;
    while (std::getline(lines, line)) {
        const auto fields = SplitCsvLine(line);
        if (fields && fields->size() == 7 && (*fields)[kDevEuiField] == devEui && (*fields)[kResultField] == "done") return true;
    }
    return false;
}

void Ledger::Record(const Attempt &attempt, bool done, const std::string &reason)
{
    LockedReport report(path_);
    report.Append(Line(attempt, done, reason));
}
