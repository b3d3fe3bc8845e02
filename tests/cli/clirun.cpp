/*
 * Starts a program with stdin on /dev/null, stdout and stderr on pipes (or stdout in a file), and
 * gathers both outputs until both pipes close or a 60-second bound passes. If the bound passes,
 * the child is killed. Each public entry point is a thin wrapper over one Run. The wrappers differ
 * only in the program path, the callbacks, the stdout file and an optional user to switch to.
 * JsonLines parses the gathered standard output line by line.
 */
#include "tests/cli/clirun.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

// Past this bound the child is killed and its status is reported as -1.
constexpr auto kBound = std::chrono::seconds(60);

} // namespace

namespace {

CliRun Run(std::string program, const std::vector<std::string> &args, const std::function<void(pid_t)> &started,
           const std::function<void(const std::string &)> &outSoFar, const std::string &stdoutFile, const RunAs *who,
           const std::function<void(const CliRun &)> &soFar = {})
{
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // argv points into program and copies, which Run holds by value so that data() gives the
    // writable char* that execv takes. Both stay alive until the child has exec'd.
    std::vector<char *> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string &arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // stdin is /dev/null, so a program that reads its input meets end of file at once instead
        // of blocking the test.
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, 0);
        ::dup2(stdoutFile.empty() ? out[1] : ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(err[1], 2);
        // The test's own pty ends must not stay open in the child: a vanished adapter must look
        // vanished to it.
        ::close_range(3, ~0U, 0);
        // The order matters: setgroups and setgid need root, which setuid gives up. Exit 126 marks
        // a failed switch of user, and 127 marks a failed exec.
        if (who && (::setgroups(0, nullptr) != 0 || ::setgid(who->gid) != 0 || ::setuid(who->uid) != 0)) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The write ends were closed just above, so a pipe reports end of file once the child's copies
    // close. started runs before any output is read, while the child may still be running.
    if (started) started(pid);

    CliRun run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // The 200 ms timeout makes the loop check the deadline at least that often. A failed poll,
        // for example one interrupted by a signal, just loops again.
        if (::poll(fds, 2, 200) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is watched too, because a pipe whose writer closed may report only that. The
            // read below then returns 0. Descriptors set to -1 are retired.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
                // outSoFar gets the whole stdout gathered so far, not only the new chunk.
                if (i == 0 && outSoFar) outSoFar(run.out);
                if (soFar) soFar(run);
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd &fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    // A pipe still open here means the deadline passed, so the child is killed before waitpid
    // reaps it.
    if (open > 0) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit code 2 gives 2. A timeout or a death by signal gives -1.
    run.status = open == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

CliRun RunLoraModem(const std::vector<std::string> &args, const std::function<void(pid_t)> &started,
                    const std::function<void(const std::string &)> &outSoFar, const std::string &stdoutFile)
{
    return Run(LORA_MODEM_PATH, args, started, outSoFar, stdoutFile, nullptr);
}

CliRun RunLoraModemSeen(const std::vector<std::string> &args, const std::function<void(pid_t)> &started,
                        const std::function<void(const CliRun &)> &soFar)
{
    return Run(LORA_MODEM_PATH, args, started, {}, {}, nullptr, soFar);
}

CliRun RunProgram(const std::string &program, const std::vector<std::string> &args)
{
    return Run(program, args, {}, {}, {}, nullptr);
}

CliRun RunLoraModemAs(RunAs who, const std::vector<std::string> &args)
{
    return Run(LORA_MODEM_PATH, args, {}, {}, {}, &who);
}

std::vector<nlohmann::json> JsonLines(const std::string &out)
{
    std::vector<nlohmann::json> lines;
    // "a\nb\n" gives the lines "a" and "b". Text after the last newline is never parsed, and an
    // empty line makes parse throw.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    return lines;
}
