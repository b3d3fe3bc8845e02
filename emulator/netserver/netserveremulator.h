#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/netserver/deviceapi.h"
#include "emulator/netserver/httpwire.h"

namespace emu {

// A deliberate misbehaviour of every following answer.
struct NetFault {
    enum Kind {
        None,
        Status,      // the server's error answer with status `status`
        Garbage,     // bytes that are not HTTP, then close
        Truncated,   // the normal answer cut off in the middle of its body, then close
        HugeBody,    // status 200 and a body that never ends
        NeverAnswer, // read the request and say nothing until the client gives up
        SlowBytes,   // the normal answer at one byte a second
        CloseAtOnce, // read the request and close without a word
        Redirect,    // 302 to the same target on host "localhost"
        Echo,        // an error answer with status `status` whose message repeats the token and body sent
        GrpcPort,    // 404 with an empty body, as v4's gRPC port answers a REST request
    } kind = None;
    int status = 0;
};

// A network server on 127.0.0.1 answering the REST API in the server's own shapes, as the public
// source of the v3 application server gives them (internal/api/external/device.go, its auth
// validator, storage errors and eventlog, the grpc-gateway mux of that time). It serves
// one connection at a time on its own thread and says "Connection: close" in every answer. An
// event stream replays the device's stored events and then sends each new one; like the server's
// gateway, it sends its status line and headers only with its first event, so a device without
// events gets no answer at all. The stream stays open until the client closes it. Every public
// function is thread-safe.
class NetServerEmulator {
public:
    NetServerEmulator(std::string token, std::vector<EmuDevice> devices, TokenKind kind = TokenKind::AdminUser,
                      ApiVersion version = ApiVersion::V3);
    ~NetServerEmulator(); // stops serving
    NetServerEmulator(const NetServerEmulator &) = delete;
    NetServerEmulator &operator=(const NetServerEmulator &) = delete;

    bool Start(uint16_t port = 0); // 0: an ephemeral port; false when it cannot listen
    void Stop();                   // closes every connection at once

    uint16_t Port() const;
    std::string BaseUrl() const; // "http://127.0.0.1:<port>/api"

    void SetFault(const NetFault &fault);
    // Every following answer waits this long after its request has arrived, as a loaded server
    // does; the request takes effect after the wait, whether the client still waits or not.
    void SetDelay(int ms);
    // The next request of method whose path ends in pathEnd gets the server's error answer with
    // status instead of being carried out (a refused call in the middle of a registration).
    void FailNext(const std::string &method, const std::string &pathEnd, int status);
    void AddApplication(const std::string &id, const std::string &tenant = {}); // see DeviceApi
    void AddDeviceProfile(const std::string &id);
    void AddToken(const std::string &token, TokenKind kind);

    // A new event of a device (a {"result":{...}} object): stored with its past events, and sent
    // as one more line on its event stream when one is open. EndStream makes the open stream end
    // its answer (the last chunk) and close after whatever was pushed before.
    void PushEvent(const std::string &devEui, const std::string &event);
    void EndStream();
    std::vector<RecordedRequest> Requests() const; // every request read, in order

    ApiVersion Version() const;
    // Checks a frame a gateway forwarded, as DeviceApi::Hear does.
    AirVerdict Hear(const bytes &phyPayload);

private:
    void Serve();
    void ServeConnection(int fd);
    bool ReadRequest(int fd, RecordedRequest &request);
    bool Receive(int fd, std::string &buffer);
    bool Send(int fd, std::string_view data);
    bool SendSlowly(int fd, std::string_view data);
    void SendEndless(int fd);
    void WaitForClose(int fd);
    // Until the client closes, EndStream or Stop; headSent: the status line and headers are out.
    void KeepStreamOpen(int fd, const std::string &devEui, bool headSent);
    bool SendPushed(int fd, const std::string &devEui, bool &headSent); // false once the stream is to end
    bool WaitFor(int fd, short events); // false once stopped
    bool StopsWithin(int ms);           // waits ms unless stopped first

    mutable std::mutex lock;
    DeviceApi api;
    NetFault fault;
    int delayMs = 0;
    struct { std::string method, pathEnd; int status = 0; } failNext;
    std::vector<RecordedRequest> requests;
    uint16_t port = 0;
    int listener = -1;
    int stopPipe[2] = {-1, -1};
    int pushPipe[2] = {-1, -1}; // readable while pushed lines or an end wait for a stream
    std::vector<std::pair<std::string, std::string>> pushed; // device and line
    bool streamEnds = false;
    std::thread thread;
};

} // namespace emu
