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
            if (!Interrupted()) {
                shared.board.Show(port, "waiting");
                const WaitBound bound = shared.plan.once ? WaitBound(kAppearBoundOnce) : std::nullopt;
                session = WaitForModem(path, shared.plan.address, shared.plan.timing, bound, about);
            }
            if (!session && Interrupted()) {
                shared.board.Show(port, "stopped by Ctrl-C");
                return WorkerEnd::Stopped;
            }
            if (!session) {
                shared.board.Show(port, "no modem answered within " + std::to_string(kAppearBoundOnce.count()) + " s");
                return WorkerEnd::NoModem;
            }
            if (ProvisionUnit(shared, port, *session, about) == UnitEnd::NoIdentityLeft) return WorkerEnd::NoIdentityLeft;
            if (shared.plan.once) return WorkerEnd::Finished;
            WaitUntilGone(*session);
        }
    } catch (const std::exception &error) {
        // The report could not be written: no unit may go on without its line.
        shared.board.Show(port, std::string("stopped: ") + error.what());
        return WorkerEnd::Broken;
    }
}
