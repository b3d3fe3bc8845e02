/*
 * Spawns a program with standard input on /dev/null and its output, optionally with standard
 * error, on one pipe, under the inherited environment with chosen variables replaced; reads that
 * pipe to its end, then waits and reports status, output, times and peak size.
 */
#include "bench/childprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "bench/monotonic.h"

extern char **environ;

namespace {

// Compares the name together with its '=': "LANG=C" checks 5 characters, so it replaces LANG but
// not LANGUAGE.
bool Replaced(const char *variable, const std::vector<std::string> &replacements)
{
    for (const std::string &replacement : replacements) {
        const size_t nameEnd = replacement.find('=') + 1;
        if (std::strncmp(variable, replacement.c_str(), nameEnd) == 0) return true;
    }
    return false;
}

// Replacements follow the inherited variables, so each replaced name appears once.
std::vector<std::string> Environment(const std::vector<std::string> &replacements)
{
    std::vector<std::string> variables;
    for (char **variable = environ; *variable; ++variable)
        if (!Replaced(*variable, replacements)) variables.emplace_back(*variable);
    variables.insert(variables.end(), replacements.begin(), replacements.end());
    return variables;
}

// The pointers point into texts, which must outlive them and not be resized; the trailing null
// ends the array.
std::vector<char *> Pointers(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Stops at end of file, which comes once every write end is closed, or at an error other than
// EINTR.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buffer, size_t(n));
    return text;
}

} // namespace

std::string ProgramBesideThis(const std::string &name)
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::string ChildRun::OutputOnOneLine() const
{
    std::string text = output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // Trailing newlines go first, so "a\nb\n" becomes "a / b", not "a / b / ".
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, " / ");
    return text;
}

ChildRun RunChild(const std::vector<std::string> &command, const ChildOptions &options,
                  const std::function<void(pid_t)> &started)
{
    int out[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the child; it gets the write end only
    // through dup2.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (options.keepErrors) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> variables = Environment(options.environment);
    std::vector<char *> environment = Pointers(variables);
    std::vector<std::string> words = command;
    std::vector<char *> arguments = Pointers(words);

    ChildRun run;
    pid_t pid = 0;
    run.startNs = MonotonicNs();
    const int spawned = posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error(command[0] + ": " + std::strerror(spawned));
    }
    if (started) started(pid);
    // Reading before waiting keeps a child with a full pipe from blocking; end of file comes
    // because the parent closed its write end.
    run.output = ReadAll(out[0]);
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.endNs = MonotonicNs();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKib = usage.ru_maxrss; // KiB on Linux
    return run;
}
