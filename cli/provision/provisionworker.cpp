#include "cli/provision/provisionworker.h"

#include "cli/interrupt.h"
#include "cli/provision/modemwait.h"
#include "cli/provision/provisionunit.h"

WorkerEnd RunPortWorker(const ProvisionShared &shared, size_t port, const std::string &path)
{
    try {
        for (;;) {
            std::unique_ptr<ModemSession> session;
            std::string about;
            if (shared.ledger.Replaced()) {
                StopWaiting();
                shared.board.Show(port, "stopped: the report was replaced");
                return WorkerEnd::ReportReplaced;
            }
            if (!Interrupted()) {
                shared.board.Show(port, "waiting");
                const WaitBound bound = shared.plan.once ? WaitBound(kAppearBoundOnce) : std::nullopt;
                session = WaitForModem(path, shared.plan.address, shared.plan.line, bound, about);
            }
            if (!session && shared.ledger.Replaced()) continue;
            if (!session && Interrupted()) {
                shared.board.Show(port, StopReason());
                return WorkerEnd::Stopped;
            }
            if (!session) {
                shared.board.Show(port, "no modem answered within " + std::to_string(kAppearBoundOnce.count()) + " s");
                return WorkerEnd::NoModem;
            }
            const UnitEnd end = ProvisionUnit(shared, port, *session, about);
            if (end == UnitEnd::NoIdentityLeft) return WorkerEnd::NoIdentityLeft;
            if (end == UnitEnd::ReportReplaced || shared.ledger.Replaced()) continue;
            if (shared.plan.once) return WorkerEnd::Finished;
            WaitUntilGone(*session);
        }
    } catch (const std::exception &error) {
        // The report could not be written: no unit may go on without its line.
        shared.board.Show(port, std::string("stopped: ") + error.what());
        return WorkerEnd::Broken;
    }
}
