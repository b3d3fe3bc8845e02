// lora-modem-emulator [--link PATH] [--echo KIND] [--reset-on-download]
//                     [--air URL [--join-key nwk|app] [--dev-nonce N]]:
// a modem on a pseudo-terminal, reachable as /dev/ttyUSB-emu (or PATH) until SIGINT or SIGTERM,
// behind a line that may echo, its radio heard by a gateway that forwards to URL.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "emulator/air/gatewaylink.h"
#include "emulator/modememulator.h"

// Uppercase hex, space-separated, with no leading space: {0x01, 0xAB} gives "01 AB".
static std::string Hex(const bytes &data)
{
    std::string text;
    char pair[4];
    for (uint8_t byte : data) {
        // pair holds a space, two digits and the terminator.
        std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : " %02X", byte);
        text += pair;
    }
    return text;
}

// A stale link of an earlier run is replaced; anything else at the path is left alone.
static bool LinkSlave(const std::string &slave, const std::string &path)
{
    struct stat status{};
    // Only a symbolic link is removed. A regular file or device at the path makes symlink fail,
    // and main then serves under the slave's own name.
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) ::unlink(path.c_str());
    return ::symlink(slave.c_str(), path.c_str()) == 0;
}

// Base 10 only. It rejects empty text, trailing characters ("12x"), values outside long's range
// (errno set) and anything outside 0 to 65535.
static bool DevNonceNamed(const char *text, long &devNonce)
{
    char *end = nullptr;
    errno = 0;
    devNonce = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && errno == 0 && devNonce >= 0 && devNonce <= 65535;
}

static void Usage(std::FILE *out, const char *program)
{
    std::fprintf(out,
                 "usage: %s [--link PATH] [--echo whole|partial|partial:N|spoilt-last] [--reset-on-download]\n"
                 "       [--air udp://HOST:PORT [--join-key nwk|app] [--dev-nonce N]]\n"
                 "Serves an emulated modem on a pseudo-terminal linked as PATH (default /dev/ttyUSB-emu)\n"
                 "until SIGINT or SIGTERM, printing what it receives (<) and sends (>) in hex.\n"
                 "--echo hands back what the host sends, as a two-wire adapter does: whole, with its\n"
                 "first two (or N, 1 to 3) bytes lost, or with its last byte spoilt.\n"
                 "--reset-on-download: a completed firmware download puts every setting back to its\n"
                 "factory value, as firmware that rewrites its settings area does.\n"
                 "--air: each time the modem restarts, a gateway forwards what it sends to the network\n"
                 "server at HOST:PORT (Semtech UDP, PUSH_DATA): in OTAA a LoRaWAN 1.0.x join request,\n"
                 "its MIC computed with the NwkKey item (--join-key nwk, the default) or the AppKey item\n"
                 "(--join-key app), its DevNonce counting up from N (default 1); in ABP an unconfirmed\n"
                 "uplink, its frame counter counting up from 0, with NwkKey as the network session key\n"
                 "and AppKey as the application session key.\n",
                 program);
}

int main(int argc, char **argv)
{
    std::string linkPath = "/dev/ttyUSB-emu";
    emu::EchoKind echo;
    std::string airUrl;
    emu::JoinKey joinKey = emu::JoinKey::Nwk;
    long firstDevNonce = 1;
    bool resetOnDownload = false;
    // Each option's value is checked before it is consumed; an unknown option, or a known one with
    // a bad or missing value, falls to the last branch and exits with 2.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--link" && i + 1 < argc) {
            linkPath = argv[++i];
        } else if (argument == "--echo" && i + 1 < argc && emu::EchoKindNamed(argv[i + 1])) {
            // EchoKindNamed already succeeded in the condition, so dereferencing its second result
            // holds.
            echo = *emu::EchoKindNamed(argv[++i]);
        } else if (argument == "--air" && i + 1 < argc && air::ParseAirUrl(argv[i + 1])) {
            airUrl = argv[++i];
        } else if (argument == "--join-key" && i + 1 < argc && emu::JoinKeyNamed(argv[i + 1])) {
            joinKey = *emu::JoinKeyNamed(argv[++i]);
        } else if (argument == "--dev-nonce" && i + 1 < argc && DevNonceNamed(argv[i + 1], firstDevNonce)) {
            // DevNonceNamed has already stored the value in firstDevNonce; this only skips over
            // it.
            ++i;
        } else if (argument == "--reset-on-download") {
            resetOnDownload = true;
        } else if (argument == "--help" || argument == "-h") {
            Usage(stdout, argv[0]);
            return 0;
        } else {
            // A known option reaching this branch has a missing or unusable value, so it gets its
            // own message.
            if (argument == "--link")
                std::fprintf(stderr, "--link needs a path\n");
            else if (argument == "--air")
                std::fprintf(stderr, "--air needs udp://HOST:PORT with a numeric IPv4 host\n");
            else if (argument == "--join-key")
                std::fprintf(stderr, "--join-key needs nwk or app\n");
            else if (argument == "--dev-nonce")
                std::fprintf(stderr, "--dev-nonce needs a number from 0 to 65535\n");
            else if (argument == "--echo")
                std::fprintf(stderr, "--echo needs whole, partial, partial:N (N 1 to 3) or spoilt-last\n");
            else
                std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            Usage(stderr, argv[0]);
            return 2;
        }
    }

    air::GatewayLink gateway;
    std::string why;
    // The gateway is opened before the pseudo-terminal exists, so an unreachable URL exits with 1
    // having created nothing. ParseAirUrl already accepted airUrl during parsing.
    if (!airUrl.empty() && !gateway.Open(*air::ParseAirUrl(airUrl), why)) {
        std::fprintf(stderr, "cannot reach %s: %s\n", airUrl.c_str(), why.c_str());
        return 1;
    }

    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    char slaveName[256] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, slaveName, sizeof slaveName) != 0) {
        std::fprintf(stderr, "cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    // Held open so that the master never sees a hang-up between two host sessions.
    const int slave = ::open(slaveName, O_RDWR | O_NOCTTY);
    // Raw mode on the slave stops the line discipline from echoing or translating bytes, so binary
    // frames pass unchanged.
    termios attributes{};
    ::tcgetattr(slave, &attributes);
    ::cfmakeraw(&attributes);
    ::tcsetattr(slave, TCSANOW, &attributes);

    // When linking fails, errno still holds symlink's error for the message below.
    const bool linked = LinkSlave(slaveName, linkPath);
    if (linked)
        std::printf("modem emulator on %s -> %s\n", linkPath.c_str(), slaveName);
    else
        std::printf("cannot link %s (%s); modem emulator on %s\n", linkPath.c_str(), std::strerror(errno),
                    slaveName);
    // Flushed so the line appears at once even when stdout is a pipe.
    std::fflush(stdout);

    // Blocked before the serving thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads created later inherit this mask, so no thread has the signals delivered to it and
    // sigwait collects them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    emu::ModemEmulator modem(master);
    modem.SetBaudPacing(19200);
    modem.SetEcho(echo);
    modem.SetFactoryResetOnDownload(resetOnDownload);
    modem.SetTrace([](char direction, const bytes &data) {
        std::printf("%c %s\n", direction, Hex(data).c_str());
        std::fflush(stdout);
    });
    if (!airUrl.empty()) {
        // gateway is declared before modem, so it outlives the modem that calls this callback.
        modem.SetAir([&gateway](const bytes &frame) {
            gateway.Forward(frame);
            std::printf("~ %s\n", Hex(frame).c_str());
            std::fflush(stdout);
        }, joinKey);
        // The cast keeps the value, since DevNonceNamed bounded it to 0 to 65535.
        modem.SetNextDevNonce(static_cast<uint16_t>(firstDevNonce));
        std::printf("its radio heard by a gateway forwarding to %s\n", airUrl.c_str());
        std::fflush(stdout);
    }
    modem.Start();

    int signal = 0;
    // Blocks until SIGINT or SIGTERM; which one arrived is not used.
    sigwait(&stopSignals, &signal);
    modem.Stop();
    // The link is removed only if this run made it.
    if (linked) ::unlink(linkPath.c_str());
    ::close(slave);
    ::close(master);
    return 0;
}
