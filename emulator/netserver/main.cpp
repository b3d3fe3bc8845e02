// lora-netserver-emulator [--api-key] [--api v3|v4] [--mqtt URL] [--marshaler json_v3|json] [--air URL] [port [token]]:
// serves the network server's REST API on 127.0.0.1 until interrupted; with --mqtt its devices send an uplink
// every few seconds, published to the broker as the server's MQTT integration does; with --air
// it takes the frames gateways forward, and checks and publishes them as the server does. Without a port it takes an ephemeral one; without a token it
// expects the empty token that the configurator starts with. The token is a global
// administrator's user token unless --api-key makes it an API key.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/air/airurl.h"
#include "emulator/netserver/airreception.h"
#include "emulator/netserver/mqttuplinks.h"
#include "emulator/netserver/netserveremulator.h"
#include "emulator/netserver/uplinkpublisher.h"
#include "emulator/netserver/utcnow.h"

namespace {

constexpr long kUplinkSeconds = 10;

void Usage(std::FILE *out, const char *program)
{
    std::fprintf(out,
                 "usage: %s [--api-key] [--api v3|v4] [--mqtt mqtt://HOST:PORT] [--marshaler json_v3|json]\n"
                 "       [--air udp://HOST:PORT] [PORT [TOKEN]]\n"
                 "Serves the network server's REST API on 127.0.0.1:PORT (default: a free port) until\n"
                 "SIGINT or SIGTERM, with two demo devices in application 1. Requests must carry TOKEN\n"
                 "(default: empty), a global administrator's user token; with --api-key it is an API\n"
                 "key, which must name the application to list devices (?applicationID=1).\n"
                 "--api v4 answers as ChirpStack v4's REST proxy (default v3), taking TOKEN after \"Bearer \";\n"
                 "there the demo application is %s.\n"
                 "--mqtt: every 10 s each demo device sends an uplink, published to the broker on\n"
                 "application/APP/device/EUI/event/up in the version's JSON form (v3: json_v3, or json\n"
                 "with --marshaler json: EUIs in base64, publishedAt, no gateway time).\n"
                 "--air: takes gateways' frames on UDP HOST:PORT (Semtech PUSH_DATA, answered with\n"
                 "PUSH_ACK) and checks them as the server does: a join request needs a registered device\n"
                 "with keys, a MIC that verifies with its nwkKey and a DevNonce not used before; a data\n"
                 "uplink needs an activated device's DevAddr and a MIC that verifies with its fNwkSIntKey.\n"
                 "A join publishes the join event and the device's first uplink; a failure publishes the\n"
                 "server's own error (v4: event/log, v3: event/error), on the broker of --mqtt and, on v3,\n"
                 "on the device's event stream. v4 answers DELETE /api/devices/EUI/dev-nonces.\n",
                 program, emu::kDemoApplicationUuid);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout, argv[0]);
        return 0;
    }
    bool apiKey = false;
    emu::ApiVersion version = emu::ApiVersion::V3;
    std::string mqttUrl;
    std::string airUrl;
    emu::V3Marshaler marshaler = emu::V3Marshaler::JsonV3;
    int first = 1; // the first of PORT and TOKEN
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--api-key") == 0) {
            apiKey = true;
        } else if (std::strcmp(argv[first], "--api") == 0 && first + 1 < argc &&
                   (std::strcmp(argv[first + 1], "v3") == 0 || std::strcmp(argv[first + 1], "v4") == 0)) {
            version = std::strcmp(argv[++first], "v4") == 0 ? emu::ApiVersion::V4 : emu::ApiVersion::V3;
        } else if (std::strcmp(argv[first], "--mqtt") == 0 && first + 1 < argc) {
            mqttUrl = argv[++first];
        } else if (std::strcmp(argv[first], "--air") == 0 && first + 1 < argc && air::ParseAirUrl(argv[first + 1])) {
            airUrl = argv[++first];
        } else if (std::strcmp(argv[first], "--marshaler") == 0 && first + 1 < argc &&
                   (std::strcmp(argv[first + 1], "json_v3") == 0 || std::strcmp(argv[first + 1], "json") == 0)) {
            marshaler = std::strcmp(argv[++first], "json") == 0 ? emu::V3Marshaler::Json : emu::V3Marshaler::JsonV3;
        } else {
            Usage(stderr, argv[0]);
            return 2;
        }
    }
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

    // v4 takes a token only after "Bearer ", as its clients send it.
    std::string token = given > 1 ? argv[first + 1] : "";
    if (version == emu::ApiVersion::V4 && !token.empty()) token = "Bearer " + token;
    emu::NetServerEmulator server(token, emu::DemoDevices(),
                                  apiKey ? emu::TokenKind::ApiKey : emu::TokenKind::AdminUser, version);
    // The broker is reached before any frame can come from the air.
    emu::UplinkPublisher publisher;
    if (!mqttUrl.empty()) {
        std::string why;
        if (!publisher.Connect(mqttUrl, why)) {
            std::fprintf(stderr, "cannot reach the MQTT broker %s: %s\n", mqttUrl.c_str(), why.c_str());
            return 1;
        }
    }
    emu::AirReception reception(server, mqttUrl.empty() ? nullptr : &publisher, marshaler);
    if (!airUrl.empty()) {
        std::string why;
        if (!reception.Start(*air::ParseAirUrl(airUrl), why)) {
            std::printf("cannot listen on %s: %s\n", airUrl.c_str(), why.c_str());
            return 1;
        }
    }
    if (!server.Start(static_cast<uint16_t>(port))) {
        std::perror("cannot listen on 127.0.0.1");
        return 1;
    }
    std::printf("Network server emulator: %s\n", server.BaseUrl().c_str());
    std::fflush(stdout);

    if (!mqttUrl.empty()) {
        std::printf("Uplinks published to %s\n", mqttUrl.c_str());
        std::fflush(stdout);
    }
    if (!airUrl.empty()) {
        std::printf("Gateways heard on udp://127.0.0.1:%u\n", reception.Port());
        std::fflush(stdout);
    }
    std::vector<emu::EmuDevice> devices = emu::DemoDevices();
    for (emu::EmuDevice &device : devices)
        if (version == emu::ApiVersion::V4 && device.applicationId == "1") device.applicationId = emu::kDemoApplicationUuid;
    // Each device's frame counter goes on from its stored uplinks.
    unsigned fCnt = 100;
    const timespec every{mqttUrl.empty() ? 3600 : kUplinkSeconds, 0};
    for (;;) {
        if (sigtimedwait(&signals, nullptr, &every) > 0) break;
        if (mqttUrl.empty()) continue;
        ++fCnt;
        const std::string time = emu::NowUtc();
        for (const emu::EmuDevice &device : devices) {
            const std::string data = "AQI=";
            publisher.Publish(emu::MqttUplinkTopic(device), emu::MqttUplinkJson(version, device, fCnt, data, time, marshaler));
            if (version == emu::ApiVersion::V3)
                server.PushEvent(device.devEui, emu::UplinkEvent(device.devEui, time, data, fCnt));
        }
    }
    reception.Stop();
    server.Stop();
    return 0;
}
