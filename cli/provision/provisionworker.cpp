#include "cli/provision/provisionworker.h"

#include "cli/interrupt.h"
#include "cli/provision/modemwait.h"
#include "cli/provision/provisionunit.h"
#include "link/adapteridentity.h"

WorkerEnd RunPortWorker(const ProvisionShared &shared, size_t port, const std::string &path)
{
    // The adapter is known by its stable name once it has been seen: pulled and plugged back, it
    // may come under another kernel name, and another adapter may take the old one.
    std::string adapter = path;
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
                const WaitBound bound = shared.plan.once ? WaitBound(kAppearBoundOnce) : std::nullopt;
                session = WaitForModem(adapter, shared.plan.address, shared.plan.line, bound, about, [&](bool present) {
                    shared.board.Show(port, present ? "waiting" : "adapter gone");
                });
                // A kernel name's stable names are in the folder it is in (/dev/serial/by-id for /dev).
                if (session && adapter == path && path.starts_with('/'))
                    adapter = StableAdapterName(path, path.substr(0, path.rfind('/')));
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
            const UnitEnd end = ProvisionUnit(shared, port, path, *session, about);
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
