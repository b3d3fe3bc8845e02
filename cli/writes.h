#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/configuration.h"
#include "cli/context.h"
#include "cli/modemsession.h"

// How a run of writes ended before the read-back.
struct WriteRun {
    std::vector<std::string> written; // keys, in the order written
    std::string stopReason;           // empty when every write went through
    std::string notWritten;           // "lorawan.class, lorawan.tx_interval_s": the keys left after a stop
};

// Writes each difference in order, stopping between two writes on Ctrl-C and at the first
// write that fails. info hears each key written and a MODBUS address taken unconfirmed.
WriteRun WriteInOrder(ModemSession &session, const std::vector<Difference> &writes,
                      const std::function<void(const std::string &)> &info);

// Writes each difference in order, then reads back and compares every key of wanted. Stops
// between two writes on Ctrl-C and at the first write that fails, naming that key and the keys
// left unwritten; after the read-back names each key that did not take. Those end in
// CommandFailed. Returns the keys written.
std::vector<std::string> WriteAndCheck(ModemSession &session, const CliContext &context,
                                       const std::vector<Difference> &writes, const Configuration &wanted,
                                       const std::function<void(const ModemContext &)> &readBack);
