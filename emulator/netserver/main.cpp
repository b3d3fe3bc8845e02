// lora-netserver-emulator [--api-key] [port [token]]: serves the network server's REST API on
// 127.0.0.1 until interrupted. Without a port it takes an ephemeral one; without a token it
// expects the empty token that the configurator starts with. The token is a global
// administrator's user token unless --api-key makes it an API key.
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
                 "usage: %s [--api-key] [PORT [TOKEN]]\n"
                 "Serves the network server's REST API on 127.0.0.1:PORT (default: a free port) until\n"
                 "SIGINT or SIGTERM, with two demo devices in application 1. Requests must carry TOKEN\n"
                 "(default: empty), a global administrator's user token; with --api-key it is an API\n"
                 "key, which must name the application to list devices (?applicationID=1).\n",
                 program);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout, argv[0]);
        return 0;
    }
    const bool apiKey = argc > 1 && std::strcmp(argv[1], "--api-key") == 0;
    const int first = apiKey ? 2 : 1; // the first of PORT and TOKEN
    const int given = argc - first;
    if (given > 2) {
        Usage(stderr, argv[0]);
        return 2;
    }
    char *end = nullptr;
    const long port = given > 0 ? std::strtol(argv[first], &end, 10) : 0;
    if (given > 0 && (*end != '\0' || port < 0 || port > 65535)) {
        std::fprintf(stderr, "not a port: %s\n", argv[first]);
        return 2;
    }

    // Blocked before the serving thread starts, so that only sigwait below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    emu::NetServerEmulator server(given > 1 ? argv[first + 1] : "", emu::DemoDevices(),
                                  apiKey ? emu::TokenKind::ApiKey : emu::TokenKind::AdminUser);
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
