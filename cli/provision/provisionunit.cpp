#include "cli/provision/provisionunit.h"

#include <algorithm>

#include "cli/keepsettings.h"
#include "cli/provision/firmwarestep.h"
#include "cli/provision/labelfiles.h"
#include "cli/provision/joinstep.h"
#include "cli/provision/ondone.h"
#include "cli/provision/unitregistration.h"
#include "cli/writes.h"

namespace {

void ReadEverything(const ModemContext &modem)
{
    ReadWholeModem(modem);
}

// "did not take: KEY: MODEM -> WANTED; ...", empty when the modem holds everything wanted.
std::string NotTaken(const Configuration &wanted, const tp_LORAMODEM &image)
{
    std::string text;
    for (const Difference &difference : Differences(wanted, image))
        text += (text.empty() ? "did not take: " : "; ") + DifferenceLine(difference);
    return text;
}

std::string HeldText(const char *name, const tp_LORAMODEM &image)
{
    const Parameter &parameter = *FindParameter(name);
    return ValueText(ConfigValue{&parameter, StoredValue(parameter, image)});
}

bool IsAbp(const tp_LORAMODEM &image)
{
    return HeldText("lorawan.activation", image) == "ABP";
}

// True when the image holds the identity's part of wanted: its DevEUI, JoinEUI and keys, and for
// ABP its DevAddr.
bool HoldsIdentity(const Configuration &wanted, const tp_LORAMODEM &image)
{
    const bool abp = IsAbp(image);
    return std::ranges::none_of(Differences(wanted, image), [abp](const Difference &difference) {
        return difference.key == "lorawan.dev_eui" || difference.key == "lorawan.join_eui" ||
               difference.key == "lorawan.app_key" || difference.key == "lorawan.nwk_key" ||
               (abp && difference.key == "lorawan.dev_addr");
    });
}

std::string ModemDevEui(const tp_LORAMODEM &image)
{
    return HeldText("lorawan.dev_eui", image);
}

class Unit {
public:
    Unit(const ProvisionShared &shared, size_t port, const std::string &portName, ModemSession &session,
         const std::string &about)
        : shared_(shared), plan_(shared.plan), port_(port), session_(session),
          attempt_{portName, about, plan_.firmwareFile, {}}
    {
    }

    UnitEnd Run()
    {
        try {
            return Steps();
        } catch (const CommandFailed &error) {
            return Fail(error.what());
        }
    }

private:
    UnitEnd Steps()
    {
        session_.Run(ReadEverything);
        const std::string held = ModemDevEui(session_.image);
        const UnitState state = shared_.ledger.StateOf(held);
        if (shared_.ledger.Replaced()) return ReportReplaced();
        if (state == UnitState::Done) return plan_.retest ? Retest(held) : AlreadyDone(held);
        // A modem that holds an identity whose run did not finish (a kill, a lost line) is
        // finished with it: a new identity would leave the old one's device on the server.
        const auto unfinished = std::ranges::find(plan_.identities, held, &Identity::devEui);
        if (state == UnitState::NotFinished && unfinished != plan_.identities.end()) {
            attempt_.devEui = held;
            Show("resuming " + held);
            return Configure(*unfinished, true);
        }
        if (!plan_.firmwareFile.empty()) {
            if (plan_.site.keepSettings) {
                if (const std::string left = FlashKeepingSettings(); !left.empty()) return Fail(left);
            } else {
                Flash();
                session_.Run(ReadEverything);
            }
        }
        IdentityCheck onServer;
        if (plan_.registerUnits)
            onServer = [this](const Identity &identity) { return LookOnServer(plan_.server, identity); };
        const Taking taking = shared_.ledger.Take(plan_.identities, attempt_, onServer);
        if (!taking.failure.empty()) return Fail(taking.failure);
        if (shared_.ledger.Replaced()) return ReportReplaced();
        const Identity *identity = taking.identity;
        if (!identity) {
            shared_.board.Show(port_, "no identities left");
            return UnitEnd::NoIdentityLeft;
        }
        return Configure(*identity, false);
    }

    // Writes the site's configuration with identity, verifies it, registers the unit and records
    // it done; resume: the identity was taken by an earlier run that did not finish.
    UnitEnd Configure(const Identity &chosen, bool resume)
    {
        const Identity *identity = &chosen;
        Show("configuring");
        const Configuration wanted = WithIdentity(plan_.site, *identity);
        const WriteRun run = WriteInOrder(session_, Differences(wanted, session_.image), [](const std::string &) {});
        if (!run.stopReason.empty()) return Fail(run.stopReason);
        Show("verifying");
        session_.Run(ReadEverything);
        if (const std::string left = NotTaken(wanted, session_.image); !left.empty()) return Fail(left);
        if (plan_.registerUnits) {
            Show("registering");
            const bool abp = IsAbp(session_.image);
            if (abp && IdentityText(*identity, "lorawan.dev_addr").empty())
                return Fail("ABP needs a dev_addr for each unit");
            const UnitRegistration unit = RegistrationOf(*identity, plan_.site.server, attempt_.about, abp);
            const RegistrationEnd end = RegisterUnit(plan_.server, unit, resume);
            // The modem holds the identity and the server nothing of it, or keys of another root
            // key: the modem keeps it, and a rerun finishes that identity on it instead of giving
            // it a second one.
            if (end.nothingLeft || end.otherKeys) return FailKeepingIdentity(end.failure);
            if (!end.failure.empty()) return Fail(end.failure);
        }
        JoinCheck join; // without --verify-join: not joined, nothing to say
        if (plan_.verifyJoinSeconds > 0) {
            join = Join(plan_.retest);
            if (!join.joined) return FailKeepingIdentity(join.text);
        }
        // The labels come before the done line: a kill in between leaves the unit to be finished
        // again, never a done unit without its label. The files go first, so that --on-done may
        // print them.
        const std::string labelling = Labelling(*identity, join.time);
        const std::string note = join.text + (join.joined && !labelling.empty() ? "; " : "") + labelling;
        shared_.ledger.Record(attempt_, true, note);
        shared_.board.Done(port_, attempt_.devEui, join.text, join.joined);
        if (!labelling.empty()) Show("done " + attempt_.devEui + "; " + note);
        return UnitEnd::Done;
    }

    JoinCheck Join(bool flush)
    {
        Show("joining");
        return CheckJoin(session_, plan_, attempt_.devEui, IsAbp(session_.image), flush);
    }

    // A done unit back for its join alone: its DevNonces forgotten first (v4), nothing written.
    UnitEnd Retest(const std::string &held)
    {
        const auto identity = std::ranges::find(plan_.identities, held, &Identity::devEui);
        if (const std::string mismatch = NotThatUnit(held, identity); !mismatch.empty()) return FailUnrecorded(mismatch);
        attempt_.devEui = held;
        const JoinCheck check = Join(true);
        if (!check.joined) return FailKeepingIdentity(check.text);
        shared_.ledger.Record(attempt_, true, check.text);
        shared_.board.Done(port_, held, check.text, true);
        return UnitEnd::Done;
    }

    void Show(const std::string &step) { shared_.board.Show(port_, step); }

    // What went wrong with the unit's label files and its --on-done command; empty: nothing.
    // joinTime: when the unit was seen to join, printed on its label; empty: not verified.
    std::string Labelling(const Identity &identity, const std::string &joinTime) const
    {
        const std::string files = plan_.labels.empty() ? "" : WriteLabels(plan_.labels, LabelOf(identity, joinTime));
        const std::string command = plan_.onDone.empty() ? "" : RunOnDone(plan_.onDone, DoneUnitOf(identity));
        return files.empty() || command.empty() ? files + command : files + "; " + command;
    }

    UnitLabel LabelOf(const Identity &identity, const std::string &joinTime) const
    {
        return {HeldText("lorawan.join_eui", session_.image),
                attempt_.devEui,
                plan_.site.labelProfileId,
                identity.serial,
                identity.name,
                joinTime};
    }

    void Flash()
    {
        Show("flashing 0 %");
        attempt_.about = FlashModem(session_, plan_.firmwareRows, [this](size_t percent) {
            shared_.board.Show(port_, "flashing " + std::to_string(percent) + " %", true);
        });
    }

    // The settings the modem holds saved to a file, the flash, and the settings written back and
    // checked: the reason the unit fails (naming the file), or empty when every one came back.
    std::string FlashKeepingSettings()
    {
        const Configuration saved = ConfigurationOf(session_.image, true);
        const std::string file = SaveSettingsBeforeFlash(session_.image);
        try {
            Flash();
            Show("restoring settings");
            const Restoration restoration =
                session_.Run([&saved](const ModemContext &modem) { return RestoreSettings(modem, saved); });
            std::string left;
            for (const NotRestored &key : restoration.notRestored)
                left += (left.empty() ? "not restored: " : "; ") + NotRestoredLine(key);
            return left.empty() ? "" : left + "; " + SettingsStayIn(file);
        } catch (const Stopped &error) {
            throw Stopped(std::string(error.what()) + "; " + SettingsStayIn(file));
        } catch (const CommandFailed &error) {
            throw CommandFailed(std::string(error.what()) + "; " + SettingsStayIn(file));
        }
    }

    DoneUnit DoneUnitOf(const Identity &identity) const
    {
        return {attempt_.devEui,
                HeldText("lorawan.join_eui", session_.image),
                identity.name.empty() ? identity.devEui : identity.name,
                attempt_.port,
                attempt_.about,
                attempt_.firmware};
    }

    UnitEnd ReportReplaced()
    {
        shared_.board.Show(port_, "stopped: the report was replaced");
        return UnitEnd::ReportReplaced;
    }

    // A modem holding the DevEUI of a unit done is that unit only when it holds the rest of its
    // identity too; a clone or a factory DevEUI that happens to match is not, and is not
    // written over either. Its DevEUI's last line stays done.
    UnitEnd AlreadyDone(const std::string &held)
    {
        const auto identity = std::ranges::find(plan_.identities, held, &Identity::devEui);
        if (const std::string mismatch = NotThatUnit(held, identity); !mismatch.empty()) return FailUnrecorded(mismatch);
        shared_.board.Show(port_, "already done " + held);
        return UnitEnd::AlreadyDone;
    }

    // Why a modem holding the DevEUI of a unit done is not that unit; empty when it is.
    std::string NotThatUnit(const std::string &held, std::vector<Identity>::const_iterator identity) const
    {
        if (identity == plan_.identities.end())
            return "holds DevEUI " + held + " of a provisioned unit that the identities file does not name";
        if (!HoldsIdentity(WithIdentity(plan_.site, *identity), session_.image))
            return "holds DevEUI " + held + " of a provisioned unit but not its keys";
        return {};
    }

    // A join that failed is a fact about this modem: it keeps its identity, and the next run on it
    // tries the join again instead of handing out another.
    UnitEnd FailKeepingIdentity(const std::string &reason) { return Fail(reason + "; " + kKeptWithModem); }

    UnitEnd FailUnrecorded(const std::string &reason)
    {
        shared_.board.Failed(port_, "", reason);
        return UnitEnd::Failed;
    }

    UnitEnd Fail(const std::string &failure)
    {
        // A modem whose line went away keeps the identity it was being given: when it answers
        // again, here or on another port, the unit is finished with it, never given a second one.
        const bool lineLost =
            !attempt_.devEui.empty() && !failure.ends_with(kKeptWithModem) && session_.kernel.PortLost();
        const std::string reason = lineLost ? failure + "; " + kKeptWithModem : failure;
        shared_.ledger.Record(attempt_, false, reason);
        shared_.board.Failed(port_, attempt_.devEui, reason);
        return UnitEnd::Failed;
    }

    const ProvisionShared &shared_;
    const ProvisionPlan &plan_;
    size_t port_;
    ModemSession &session_;
    Attempt attempt_;
};

} // namespace

UnitEnd ProvisionUnit(const ProvisionShared &shared, size_t port, const std::string &portName, ModemSession &session,
                      const std::string &about)
{
    return Unit(shared, port, portName, session, about).Run();
}
