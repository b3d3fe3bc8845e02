/*
 * Checks that one provisioned unit joins the network server. CheckJoin may first clear the
 * server's DevNonce history for the device. It then gives WatchJoin a restart of the modem as its
 * start action, and watches the device's events until it joins, is stopped, or runs out of time.
 * The outcome becomes a JoinCheck.
 */
#include "cli/provision/joinstep.h"

#include <cctype>

#include "cli/errors.h"
#include "cli/interrupt.h"
#include "cli/joinwatch.h"
#include "device/modemcommand.h"
#include "device/parameters.h"
#include "device/parameterwrite.h"

namespace {

// The command the window's restart sends: the modem confirms it, then starts again with its
// permanent settings, and joins.
std::string Restart(ModemSession &session)
{
    // Failures are returned as text rather than thrown, so the watch can report them; an empty
    // string means the modem took the restart.
    try {
        const WriteOutcome outcome = session.Run([](const ModemContext &modem) {
            return WriteParameterItem(modem, kItemCommand, ModemCommandData(ModemCommand::Restart));
        });
        return outcome == WriteOutcome::Written ? "" : "the restart was not taken: " + session.FailureText();
    } catch (const CommandFailed &error) {
        return std::string("the restart failed: ") + error.what();
    }
}

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

JoinCheck CheckJoin(ModemSession &session, const ProvisionPlan &plan, const std::string &devEui, bool abp, bool flush)
{
    // Only with flush and a v4 server. A failed flush returns before the modem is restarted.
    if (flush && plan.server.api == NetApi::V4)
        if (const RegistryResult flushed = FlushDevNonces(plan.server, Lower(devEui)); !flushed.ok)
            return {false, flushed.errorText, {}};
    JoinWatch watch;
    watch.devEui = devEui;
    watch.abp = abp;
    watch.seconds = plan.verifyJoinSeconds;
    watch.start = [&session] { return Restart(session); };
    watch.keepGoing = [] { return !Interrupted(); };
    const JoinOutcome outcome = WatchJoin(plan.site.server.mqttUrl, [&plan] { return plan.server; }, watch);
    switch (outcome.end) {
    // Only a join carries a time; the other outcomes leave it empty.
    case JoinOutcome::End::Joined: return {true, JoinedText(outcome), outcome.time};
    case JoinOutcome::End::Stopped: return {false, "join not seen: " + StopReason(), {}};
    default: return {false, outcome.text, {}};
    }
}
