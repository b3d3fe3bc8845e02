/*
 * Runs the --on-done command with /bin/sh -c in a child whose environment is built from scratch
 * from the unit's fields and a short list of the station's variables. The child reads /dev/null,
 * and its standard output goes to the station's standard error. The child is polled with WNOHANG
 * every 20 ms. If it has not ended by kOnDoneBound, its whole process group is killed and reaped.
 * The result is empty on exit status 0, else a sentence for the user.
 */
#include "cli/provision/ondone.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Only these of the station's variables reach the command, and each only when it is set.
constexpr const char *kPassedOn[] = {"PATH", "HOME", "USER", "LOGNAME", "LANG", "LC_ALL", "LC_CTYPE", "TZ", "TMPDIR"};

std::vector<std::string> Environment(const DoneUnit &unit)
{
    std::vector<std::string> environment = {"DEV_EUI=" + unit.devEui, "JOIN_EUI=" + unit.joinEui,
                                            "NAME=" + unit.name,       "PORT=" + unit.port,
                                            "ABOUT=" + unit.about,     "FIRMWARE=" + unit.firmware};
    for (const char *name : kPassedOn)
        if (const char *value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    return environment;
}

std::string Ending(int status)
{
    // Only a zero exit gives the empty string that means success; any other exit status or a
    // signal gives a message.
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? "" : "--on-done ended with status " + std::to_string(WEXITSTATUS(status));
    return "--on-done was ended by signal " + std::to_string(WTERMSIG(status));
}

} // namespace

std::string RunOnDone(const std::string &command, const DoneUnit &unit)
{
    std::vector<std::string> environment = Environment(unit);
    // envp and argv point into environment and the local strings, which must stay alive until
    // posix_spawn returns; the copies are needed because posix_spawn takes non-const char
    // pointers.
    std::vector<char *> envp;
    for (std::string &entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/sh", option = "-c", text = command;
    char *argv[] = {shell.data(), option.data(), text.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // In the child, descriptor 1 becomes a copy of descriptor 2, so the command's output ends up
    // on the station's standard error, not its standard output.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that it can be stopped whole; the signals the station ignores or
    // catches are the command's own again.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Process group 0 makes the child lead a new group whose id is its pid, which the kill of -pid
    // at the timeout relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno.
    if (failed != 0) return std::string("--on-done could not be started: ") + std::strerror(failed);

    const auto end = std::chrono::steady_clock::now() + kOnDoneBound;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return Ending(status);
        // A result of 0 means the child is still running; EINTR is retried on the next round.
        if (ended < 0 && errno != EINTR) return std::string("--on-done could not be waited for: ") + std::strerror(errno);
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return "--on-done did not end within " + std::to_string(kOnDoneBound.count()) + " s and was stopped";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
