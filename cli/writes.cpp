#include "cli/writes.h"

#include "cli/errors.h"
#include "cli/interrupt.h"
#include "device/parameterwrite.h"

namespace {

std::string KeysFrom(const std::vector<Difference> &writes, size_t first)
{
    std::string keys;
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

std::string DifferenceLine(const Difference &difference)
{
    // A key's value stays off the screen and out of logs.
    if (difference.secret) return difference.key + ": (key differs)";
    return difference.key + ": " + difference.modemText + " -> " + difference.fileText;
}

nlohmann::json DifferenceJson(const Difference &difference)
{
    if (difference.secret) return {{"key", difference.key}, {"secret", true}};
    return {{"key", difference.key}, {"modem", difference.modemText}, {"wanted", difference.fileText}};
}

WriteRun WriteInOrder(ModemSession &session, const std::vector<Difference> &writes,
                      const std::function<void(const std::string &)> &info)
{
    WriteRun run;
    for (size_t i = 0; i < writes.size(); ++i) {
        if (Interrupted()) return StopAt(run, writes, i, std::string("stopped by ") + InterruptName());
        const Difference &write = writes[i];
        switch (WriteParameterItem(session.Modem(), write.item, write.data)) {
        case WriteOutcome::Written: break;
        case WriteOutcome::AddressChanged: info("MODBUS adress was changed"); break;
        case WriteOutcome::AddressNotChanged:
            return StopAt(run, writes, i + 1, write.key + ": MODBUS adress changing error!");
        case WriteOutcome::Failed: return StopAt(run, writes, i, write.key + ": " + session.kernel.GetLastError());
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
        throw CommandFailed(run.notWritten.empty() ? "" : "not written: " + run.notWritten);
    }
    session.Run(readBack);
    const std::vector<Difference> left = Differences(wanted, session.image);
    for (const Difference &difference : left) context.Warn("did not take: " + DifferenceLine(difference));
    if (!left.empty()) throw CommandFailed("");
    return run.written;
}
