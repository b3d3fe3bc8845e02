/*
 * Writes a list of configuration differences to a modem one item at a time, then verifies them.
 * WriteInOrder does the writing and records where it stopped. WriteAndCheck installs the Ctrl-C
 * catch and runs WriteInOrder. It turns a stop into Stopped or CommandFailed, and otherwise reads
 * the modem back with the caller's readBack and compares the result with wanted.
 */
#include "cli/writes.h"

#include "cli/errors.h"
#include "cli/interrupt.h"
#include "device/parameterwrite.h"

namespace {

std::string KeysFrom(const std::vector<Difference> &writes, size_t first)
{
    std::string keys;
    // Joins the keys from first onward with ", ": for keys a, b, c and first 1 this gives "b, c".
    for (size_t i = first; i < writes.size(); ++i) keys += (keys.empty() ? "" : ", ") + writes[i].key;
    return keys;
}

WriteRun StopAt(WriteRun run, const std::vector<Difference> &writes, size_t next, const std::string &reason)
{
    run.stopReason = reason;
    run.notWritten = KeysFrom(writes, next);
    return run;
}

} // namespace

WriteRun WriteInOrder(ModemSession &session, const std::vector<Difference> &writes,
                      const std::function<void(const std::string &)> &info)
{
    WriteRun run;
    for (size_t i = 0; i < writes.size(); ++i) {
        // Checked only between writes, so a write already started is not cut off here.
        if (Interrupted()) return StopAt(run, writes, i, StopReason());
        const Difference &write = writes[i];
        switch (WriteParameterItem(session.Modem(), write.item, write.data)) {
        case WriteOutcome::Written: break;
        case WriteOutcome::AddressChanged: info("MODBUS adress was changed"); break;
        case WriteOutcome::AddressNotChanged:
            // The address write reached the modem, so its key is named in the reason and left out
            // of notWritten; a plain failure below keeps its key in notWritten.
            return StopAt(run, writes, i + 1, write.key + ": MODBUS adress changing error!");
        case WriteOutcome::Failed: return StopAt(run, writes, i, write.key + ": " + session.FailureText());
        }
        run.written.push_back(write.key);
        info("wrote " + write.key);
    }
    return run;
}

std::vector<std::string> WriteAndCheck(ModemSession &session, const CliContext &context,
                                       const std::vector<Difference> &writes, const Configuration &wanted,
                                       const std::function<void(const ModemContext &)> &readBack)
{
    CatchInterrupt();
    const WriteRun run = WriteInOrder(session, writes, [&context](const std::string &line) { context.Info(line); });
    if (!run.stopReason.empty()) {
        context.Warn(run.stopReason);
        const std::string notWritten = run.notWritten.empty() ? "" : "not written: " + run.notWritten;
        if (Interrupted()) throw Stopped(notWritten.empty() ? run.stopReason : notWritten);
        throw CommandFailed(notWritten);
    }
    session.Run(readBack);
    const std::vector<Difference> left = Differences(wanted, session.image);
    // Every difference but the last is warned; the last goes into the exception, so each is shown
    // once.
    for (size_t i = 0; i + 1 < left.size(); ++i) context.Warn("did not take: " + DifferenceLine(left[i]));
    if (!left.empty()) throw CommandFailed("did not take: " + DifferenceLine(left.back()));
    return run.written;
}
