// Kill loop: `lora-modem provision --once --register` on two or three emulated modems, killed
// with SIGKILL and run again. Every other trial kills the station at a registration call to a
// server that answers each request 0.4 s late (so the call is in flight), the others at a
// random moment of a run against a server at full speed. After each rerun the station's leavings
// are audited: no DevEUI in two modems (of this trial or any before it), every device on the
// server accounted for in the report, the report readable by an ordinary CSV reader, and the
// rerun itself ending well. All trials share one report, one identity list and one server, as a
// production line does over a shift.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/childprocess.h"
#include "bench/figures.h"
#include "bench/pacedmodem.h"
#include "bench/provisionsite.h"
#include "bench/realtime.h"
#include "emulator/netserver/netserveremulator.h"
#include "netserver/deviceregistry.h"
#include "tests/fixtures/stationaudit.h"
#include "tests/fixtures/tempfolder.h"

namespace {

constexpr int kTrials = 30;
constexpr int kSlowServerMs = 400;
constexpr size_t kIdentities = 400; // far more than the trials can use up
constexpr unsigned kSeed = 20;      // the same kill moments in every run of the figure
constexpr const char *kToken = "bench-station-token";

// A request of the registration proper: the create call, and the setting and reading of keys.
bool RegistrationCall(const emu::RecordedRequest &request)
{
    return request.method == "POST" || request.target.ends_with("/keys");
}

class KillLoop {
public:
    KillLoop()
    {
        if (!server_.Start()) throw std::runtime_error("the network-server emulator cannot listen");
        server_.AddApplication(kProvisionApplication);
        folder_.Write("site.toml", kProvisionSite);
        folder_.Write("units.csv", ProvisionUnits(kIdentities));
    }

    // An unkilled run of three modems: how long the random moments may be.
    void Calibrate()
    {
        Modems modems = NewModems(3);
        const ChildRun run = RunChild(Command(modems), Options());
        if (run.status != 0) throw std::runtime_error("an unkilled run failed: " + run.OutputOnOneLine());
        runMs_ = run.Ms();
        Keep(modems);
        std::cout << "  an unkilled run of 3 modems takes " << Fixed(runMs_ / 1000, 2)
                  << " s; the random kills fall within that\n";
    }

    void Trial(int number)
    {
        const bool registering = number % 2 == 0;
        const size_t count = 2 + size_t(number / 2 % 2); // each kind with two modems and with three
        Modems modems = NewModems(count);
        server_.SetDelay(registering ? kSlowServerMs : 0);
        const size_t requestsBefore = server_.Requests().size();
        const size_t atCall = std::uniform_int_distribution<size_t>(1, 3 * count)(random_);
        const double atMs = std::uniform_real_distribution<double>(0, runMs_)(random_);

        std::atomic<int> pidfd = -1;
        std::atomic<bool> ended = false, killed = false;
        std::thread killer([&] {
            const auto start = std::chrono::steady_clock::now();
            while (!ended && !Due(registering, requestsBefore, atCall, start, atMs))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            while (!ended && pidfd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Through a pidfd: the process cannot be another one by now.
            if (!ended) killed = ::syscall(SYS_pidfd_send_signal, int(pidfd), SIGKILL, nullptr, 0) == 0;
        });
        const ChildRun first = RunChild(Command(modems), Options(), [&pidfd](pid_t pid) { pidfd = int(::syscall(SYS_pidfd_open, pid, 0)); });
        ended = true;
        killer.join();
        if (pidfd >= 0) ::close(pidfd);

        server_.SetDelay(0);
        const ChildRun rerun = RunChild(Command(modems), Options());
        Keep(modems);
        const StationAudit audit = Audit();
        std::string problems = audit.Describe();
        if (rerun.status != 0)
            problems = "the rerun ended " + std::to_string(rerun.status) + ": " + rerun.OutputOnOneLine() +
                       (problems.empty() ? "" : "; " + problems);
        violations_ += audit.Violations() + (rerun.status != 0);
        kills_ += killed;
        registeringKills_ += killed && registering;

        std::cout << "  trial " << number + 1 << ", " << count << " modems, "
                  << (registering ? "at registration call " + std::to_string(atCall) + " to a slowed server"
                                  : "at " + Fixed(atMs / 1000, 2) + " s")
                  << ": " << (killed ? "killed" : "ended " + std::to_string(first.status) + " before the kill (" + first.OutputOnOneLine() + ")")
                  << "; after the rerun " << (problems.empty() ? "every invariant holds" : problems) << "\n";
    }

    void Report(ResultTable &table)
    {
        const StationAudit audit = Audit();
        std::cout << "  trials: " << kTrials << " (" << kills_ << " killed, " << registeringKills_
                  << " of them while registering), units done: " << audit.done
                  << ", invariant violations: " << violations_ << ", orphans left on the server: "
                  << audit.orphans.size() << "\n";
        table.Add({"Provisioning killed and run again, " + std::to_string(kTrials) + " trials (" +
                       std::to_string(kills_) + " killed, " + std::to_string(registeringKills_) +
                       " while registering), units done",
                   std::to_string(audit.done), "—", "—", "—", "—"});
        table.Add({"… invariant violations after the reruns", std::to_string(violations_), "—", "—", "0",
                   Met(violations_ == 0)});
        table.Add({"… orphans left on the server", std::to_string(audit.orphans.size()), "—", "—", "0",
                   Met(audit.orphans.empty())});
    }

private:
    using Modems = std::vector<std::unique_ptr<PacedModem>>;

    static Modems NewModems(size_t count)
    {
        Modems modems;
        while (modems.size() < count) modems.push_back(std::make_unique<PacedModem>());
        return modems;
    }

    std::vector<std::string> Command(const Modems &modems) const
    {
        std::vector<std::string> command = {ProgramBesideThis("lora-modem"), "provision", "--config",
                                            folder_.Path("site.toml"), "--ids", folder_.Path("units.csv"),
                                            "--report", folder_.Path("report.csv"), "--once", "--register",
                                            "--url", server_.BaseUrl()};
        for (const auto &modem : modems) command.insert(command.end(), {"--port", modem->line.HostPath()});
        return command;
    }

    ChildOptions Options() const
    {
        return {{"LORA_MODEM_TOKEN=" + std::string(kToken), "XDG_CONFIG_HOME=" + folder_.Path("config")}};
    }

    bool Due(bool registering, size_t requestsBefore, size_t atCall, std::chrono::steady_clock::time_point start,
             double atMs) const
    {
        if (!registering)
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() >= atMs;
        const std::vector<emu::RecordedRequest> requests = server_.Requests();
        size_t calls = 0;
        for (size_t i = requestsBefore; i < requests.size(); ++i) calls += RegistrationCall(requests[i]);
        return calls >= atCall;
    }

    // The modems are done with: what they hold is all the audit needs of them.
    void Keep(const Modems &modems)
    {
        for (const auto &modem : modems) held_.push_back(modem->emulator.Item(197));
    }

    StationAudit Audit() const
    {
        NetDeviceListing listing;
        const RegistryResult listed = ListDevices({server_.BaseUrl(), kToken, {}, kProvisionApplication}, listing);
        if (!listed.ok) throw std::runtime_error("listing the server's devices failed: " + listed.errorText);
        return AuditStation(folder_.Read("report.csv"), held_, listing.devEuis);
    }

    TempFolder folder_;
    emu::NetServerEmulator server_{kToken, {}};
    std::mt19937 random_{kSeed};
    double runMs_ = 0;
    std::vector<bytes> held_;
    size_t violations_ = 0;
    int kills_ = 0;
    int registeringKills_ = 0;
};

} // namespace

void ProvisionKillFigure(ResultTable &table)
{
    const RealTimeScope priority; // for the lines' and the emulators' threads, not the child
    std::cout << "Provisioning killed and run again, " << kTrials << " trials:\n";
    try {
        KillLoop loop;
        loop.Calibrate();
        for (int trial = 0; trial < kTrials; ++trial) loop.Trial(trial);
        loop.Report(table);
    } catch (const std::exception &error) {
        table.Add(NotMeasured("Provisioning killed and run again", error.what()));
    }
}
