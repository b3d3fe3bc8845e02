// lora-netserver-emulator [port [token]]: serves the network server's REST API on 127.0.0.1 until
// interrupted. Without a port it takes an ephemeral one; without a token it expects the empty
// token that the configurator starts with.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emulator/netserver/netserveremulator.h"

namespace {

void Usage(std::FILE *out, const char *program)
{
    std::fprintf(out,
                 "usage: %s [PORT [TOKEN]]\n"
                 "Serves the network server's REST API on 127.0.0.1:PORT (default: a free port) until\n"
                 "SIGINT or SIGTERM, with two demo devices. Requests must carry TOKEN (default: empty).\n",
                 program);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout, argv[0]);
        return 0;
    }
    if (argc > 3) {
        Usage(stderr, argv[0]);
        return 2;
    }
    char *end = nullptr;
    const long port = argc > 1 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc > 1 && (*end != '\0' || port < 0 || port > 65535)) {
        std::fprintf(stderr, "not a port: %s\n", argv[1]);
        return 2;
    }

    // Blocked before the serving thread starts, so that only sigwait below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    emu::NetServerEmulator server(argc > 2 ? argv[2] : "", emu::DemoDevices());
    if (!server.Start(static_cast<uint16_t>(port))) {
        std::perror("cannot listen on 127.0.0.1");
        return 1;
    }
    std::printf("Network server emulator: %s\n", server.BaseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    return 0;
}
