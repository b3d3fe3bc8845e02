/*
 * Keeps one status line per port and the run's counters, all guarded by lock_. Show replaces a
 * port's line and either redraws the block on stderr or prints a plain info line. Done and Failed
 * count the unit, then Finish erases the drawn block, writes the unit's result to stdout and draws
 * the block again below it. drawn_ tracks whether a block is on screen, so the cursor moves up
 * over exactly ports + 1 lines.
 */
#include "cli/provision/statusboard.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "cli/printable.h"

// The block is drawn only when the run is not quiet and stderr is a terminal; every port starts at
// "waiting".
StatusBoard::StatusBoard(const CliContext &context, std::vector<std::string> ports)
    : context_(context), terminal_(!context.options.quiet && ::isatty(STDERR_FILENO) == 1), ports_(std::move(ports)),
      lines_(ports_.size(), "waiting")
{
}

void StatusBoard::Show(size_t port, const std::string &status, bool progress)
{
    std::lock_guard guard(lock_);
    lines_[port] = status;
    // On a terminal every update, progress included, redraws the whole block; elsewhere progress
    // updates are dropped.
    if (terminal_) Draw();
    else if (!progress) context_.Info(Printable(ports_[port] + ": " + status));
}

void StatusBoard::Done(size_t port, const std::string &devEui, const std::string &note, bool joined)
{
    {
        // The lock is released before Finish, which takes it again; std::mutex is not recursive,
        // so holding it here would deadlock.
        std::lock_guard guard(lock_);
        // Joins are counted only once CountJoins has set joined_; until then it is empty and a
        // join is not counted.
        if (joined && joined_) ++*joined_;
    }
    Finish(port, "done " + devEui + (note.empty() ? "" : "; " + note), true);
}

void StatusBoard::CountJoins()
{
    std::lock_guard guard(lock_);
    joined_ = 0;
}

void StatusBoard::Failed(size_t port, const std::string &devEui, const std::string &reason)
{
    {
        std::lock_guard guard(lock_);
        failures_.push_back(Printable(ports_[port] + " " + (devEui.empty() ? "-" : devEui) + ": " + reason));
    }
    Finish(port, "FAILED " + (devEui.empty() ? "" : devEui + ": ") + reason, false);
}

std::vector<std::string> StatusBoard::Failures() const
{
    std::lock_guard guard(lock_);
    return failures_;
}

void StatusBoard::Finish(size_t port, const std::string &status, bool done)
{
    std::lock_guard guard(lock_);
    if (done) ++done_;
    lines_[port] = status;
    // The unit's line goes above the block, which is drawn again below it.
    if (terminal_ && drawn_) std::fputs(("\x1b[" + std::to_string(ports_.size() + 1) + "A\r\x1b[J").c_str(), stderr);
    std::fflush(stderr);
    // With the old block erased, Draw must not move the cursor up over lines that are no longer
    // there.
    drawn_ = false;
    context_.Data(Printable(ports_[port] + ": " + status));
    std::fflush(stdout);
    if (terminal_) Draw();
}

std::string StatusBoard::Total() const
{
    std::lock_guard guard(lock_);
    return TotalText();
}

std::string StatusBoard::TotalText() const
{
    return std::to_string(done_) + " done, " + std::to_string(failures_.size()) + " failed" +
           (joined_ ? ", " + std::to_string(*joined_) + " joined" : "");
}

bool StatusBoard::AnyFailed() const
{
    std::lock_guard guard(lock_);
    return !failures_.empty();
}

namespace {

// A line longer than the terminal would wrap, and the block would no longer be redrawn in place.
std::string Fitted(std::string line)
{
    winsize size{};
    // For example, on an 80-column terminal a 100-character line is cut to 79. If the size cannot
    // be read, the line is left whole.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
        line.resize(size.ws_col - 1);
    return line;
}

} // namespace

void StatusBoard::Draw()
{
    std::string text;
    // Back to the top of the block drawn before, each line cleared as it is written again.
    if (drawn_) text += "\x1b[" + std::to_string(ports_.size() + 1) + "A";
    for (size_t port = 0; port < ports_.size(); ++port)
        text += "\r\x1b[2K" + Fitted(Printable(ports_[port] + ": " + lines_[port])) + "\n";
    // The total is the block's last line, which is why Draw and Finish move up ports + 1 lines.
    text += "\r\x1b[2K" + TotalText() + "\n";
    drawn_ = true;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
