// Start-up: from the moment the process is spawned to the end of the window's first paint,
// with the offscreen platform, and the peak resident size once the window has idled for a
// second. Model: the same for an empty Qt window of the same size (bench-startup-bare), run in
// turn with the configurator's window (bench-startup-form), so the ratio is what the program
// adds to what Qt itself costs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/monotonic.h"

extern char **environ;

namespace {

constexpr int kRepeats = 7;
constexpr double kGoalShownMs = 500;
constexpr double kGoalPeakMib = 80;
const std::string kPlatform = "QT_QPA_PLATFORM=offscreen";

struct ProbeRun {
    double shownMs = 0;
    double peakMib = 0;
};

std::string ProgramBesideThis(const std::string &name)
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::vector<std::string> ProbeEnvironment()
{
    std::vector<std::string> variables;
    for (char **variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "QT_QPA_PLATFORM=", 16) != 0) variables.emplace_back(*variable);
    variables.push_back(kPlatform);
    return variables;
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    return text;
}

// Its messages go nowhere: the probe's standard output carries only its one line.
ProbeRun RunProbe(const std::string &program)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> variables = ProbeEnvironment();
    std::vector<char *> environment;
    for (std::string &variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string path = program;
    char *arguments[] = {path.data(), nullptr};

    pid_t pid = 0;
    const int64_t start = MonotonicNs();
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    const std::string report = spawned == 0 ? ReadAll(out[0]) : std::string();
    ::close(out[0]);
    int status = 0;
    if (spawned == 0) ::waitpid(pid, &status, 0);

    long long shownNs = 0;
    long peakKib = 0;
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(report.c_str(), "shown %lld peak %ld", &shownNs, &peakKib) != 2)
        throw std::runtime_error(program + " did not report; run it with QT_QPA_PLATFORM=offscreen to see why");
    return {double(shownNs - start) / 1e6, double(peakKib) / 1024};
}

} // namespace

void StartupFigure(ResultTable &table)
{
    try {
        const std::string form = ProgramBesideThis("bench-startup-form");
        const std::string bare = ProgramBesideThis("bench-startup-bare");
        RunProbe(bare); // libraries and fonts in the cache, as after a first start
        RunProbe(form);
        std::vector<double> formShown, bareShown, formPeak, barePeak;
        for (int r = 0; r < kRepeats; ++r) {
            const ProbeRun withoutForm = RunProbe(bare);
            const ProbeRun withForm = RunProbe(form);
            bareShown.push_back(withoutForm.shownMs);
            barePeak.push_back(withoutForm.peakMib);
            formShown.push_back(withForm.shownMs);
            formPeak.push_back(withForm.peakMib);
        }
        const Spread shown = SpreadOf(formShown), shownModel = SpreadOf(bareShown);
        const Spread peak = SpreadOf(formPeak), peakModel = SpreadOf(barePeak);
        std::cout << "Start-up, " << kRepeats << " runs each: window " << WithSpread(shown, 0, "ms") << ", empty Qt window "
                  << WithSpread(shownModel, 0, "ms") << "; peak " << WithSpread(peak, 1, "MiB") << " against "
                  << WithSpread(peakModel, 1, "MiB") << "\n";
        table.Add({"Start-up to window shown (offscreen)", WithSpread(shown, 0, "ms"),
                   "empty Qt window " + Fixed(shownModel.median, 0) + " ms", Ratio(shown.median, shownModel.median),
                   "< " + Fixed(kGoalShownMs, 0) + " ms", Met(shown.median < kGoalShownMs)});
        table.Add({"Peak RSS of the idle window", WithSpread(peak, 1, "MiB"),
                   "empty Qt window " + Fixed(peakModel.median, 1) + " MiB", Ratio(peak.median, peakModel.median),
                   "< " + Fixed(kGoalPeakMib, 0) + " MiB", Met(peak.median < kGoalPeakMib)});
    } catch (const std::exception &error) {
        table.Add(NotMeasured("Start-up", error.what()));
    }
}
