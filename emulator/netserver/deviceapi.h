#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/netserver/httpwire.h"

namespace emu {

struct EmuDevice {
    std::string devEui; // lower-case hex, as the server lists it
    std::string name;
    std::vector<std::string> events; // what the event stream sends, one {"result":{...}} object each
};

// The server's answer to a failed call: a gRPC status (3 invalid argument, 5 not found,
// 12 unimplemented, 16 unauthenticated, ...) in a JSON body.
HttpAnswer ErrorAnswer(int status, int grpcCode, const std::string &message);

// Event stream objects as the server sends them: the event's details are a JSON text inside
// the string member "payloadJSON". data: base64, or nullopt for a JSON null.
std::string UplinkEvent(const std::string &devEui, const std::string &time,
                        const std::optional<std::string> &data, unsigned fCnt);
std::string ErrorEvent(const std::string &devEui, const std::string &publishedAt, const std::string &error);
std::string JoinEvent(const std::string &devEui, const std::string &publishedAt);

// Two devices with a few events each, for the demo.
std::vector<EmuDevice> DemoDevices();

// The three calls of the REST API: device list, downlink queue, event stream. Every request
// must carry the token in "Grpc-Metadata-Authorization" (an empty token included), else 401.
class DeviceApi {
public:
    DeviceApi(std::string token, std::vector<EmuDevice> devices);

    HttpAnswer Answer(const RecordedRequest &request); // a queued downlink takes the next fCnt

private:
    HttpAnswer DeviceList(const std::string &query) const;
    HttpAnswer Enqueue(const std::string &devEui, const std::string &body);
    HttpAnswer Events(const std::string &devEui) const;
    const EmuDevice *Find(const std::string &devEui) const;

    std::string token;
    std::vector<EmuDevice> devices;
    std::map<std::string, unsigned> nextFCnt;
};

} // namespace emu
