/*
 * Runs a loopback HTTP server on its own thread that takes one connection at a time and closes it
 * after answering. Each request is read and recorded, then answered with a configured misbehaviour
 * or by DeviceApi. Everything other threads change is guarded by lock. Event streams stay open
 * after their answer: PushEvent queues lines in pushed and writes a byte to pushPipe, which wakes
 * KeepStreamOpen. Stop writes one byte to stopPipe that is never read, so every later poll of the
 * serving thread returns. Stop then joins the thread before closing the descriptors.
 */
#include "emulator/netserver/netserveremulator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace emu {

namespace {

// A head with no blank line past this size ends the connection. The check runs before each read,
// so the buffer can exceed it by up to one 4096-byte read.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;
constexpr int kSlowByteMs = 1000;
constexpr size_t kHugeChunkBytes = 64 * 1024;
constexpr int kGrpcUnknown = 2;

// Resets fd to -1, so a second call closes nothing.
void CloseFd(int &fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

bool TryAgain()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

} // namespace

NetServerEmulator::NetServerEmulator(std::string token, std::vector<EmuDevice> devices, TokenKind kind,
                                     ApiVersion version)
    : api(std::move(token), std::move(devices), kind, version)
{
}

NetServerEmulator::~NetServerEmulator()
{
    Stop();
}

bool NetServerEmulator::Start(uint16_t wantedPort)
{
    if (thread.joinable()) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(wantedPort);
    socklen_t length = sizeof address;
    const int yes = 1;
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Each step runs only if the previous one succeeded, and on failure every descriptor opened so
    // far is closed. pushPipe is non-blocking, so PushEvent's write under lock cannot block and
    // SendPushed can drain it. Port 0 lets the kernel choose, and getsockname reads the chosen
    // port back.
    const bool listening = listener >= 0 && pipe2(stopPipe, O_CLOEXEC) == 0 &&
                           pipe2(pushPipe, O_CLOEXEC | O_NONBLOCK) == 0 &&
                           setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
                           bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                           listen(listener, 16) == 0 &&
                           getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    if (!listening) {
        CloseFd(listener);
        CloseFd(stopPipe[0]);
        CloseFd(stopPipe[1]);
        CloseFd(pushPipe[0]);
        CloseFd(pushPipe[1]);
        return false;
    }
    {
        std::lock_guard guard(lock);
        port = ntohs(address.sin_port);
    }
    thread = std::thread(&NetServerEmulator::Serve, this);
    return true;
}

void NetServerEmulator::Stop()
{
    if (!thread.joinable()) return;
    // The pipe stays readable from now on, so every wait of the serving thread ends.
    const char stop = 's';
    while (write(stopPipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    // Joined before the descriptors close, so the thread never polls a closed one.
    thread.join();
    CloseFd(listener);
    CloseFd(stopPipe[0]);
    CloseFd(stopPipe[1]);
    CloseFd(pushPipe[0]);
    CloseFd(pushPipe[1]);
}

uint16_t NetServerEmulator::Port() const
{
    std::lock_guard guard(lock);
    return port;
}

std::string NetServerEmulator::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(Port()) + "/api";
}

void NetServerEmulator::SetFault(const NetFault &newFault)
{
    std::lock_guard guard(lock);
    fault = newFault;
}

void NetServerEmulator::SetDelay(int ms)
{
    std::lock_guard guard(lock);
    delayMs = ms;
}

void NetServerEmulator::FailNext(const std::string &method, const std::string &pathEnd, int status)
{
    std::lock_guard guard(lock);
    failNext = {method, pathEnd, status};
}

void NetServerEmulator::AddApplication(const std::string &id, const std::string &tenant)
{
    std::lock_guard guard(lock);
    api.AddApplication(id, tenant);
}

void NetServerEmulator::AddToken(const std::string &token, TokenKind kind)
{
    std::lock_guard guard(lock);
    api.AddToken(token, kind);
}

void NetServerEmulator::AddDeviceProfile(const std::string &id)
{
    std::lock_guard guard(lock);
    api.AddDeviceProfile(id);
}

void NetServerEmulator::PushEvent(const std::string &devEui, const std::string &event)
{
    std::lock_guard guard(lock);
    // If the api does not store the event, nothing is queued and no wake byte is written.
    if (!api.StoreEvent(devEui, event)) return;
    // Keyed by the lowercased DevEUI, which is the form a stream compares with.
    pushed.emplace_back(Lower(devEui), event + "\n");
    const char wake = 'p';
    // The result is ignored. When the pipe is full the write fails, but the pipe is already
    // readable, so the stream still wakes.
    [[maybe_unused]] const ssize_t written = write(pushPipe[1], &wake, 1);
}

void NetServerEmulator::EndStream()
{
    std::lock_guard guard(lock);
    streamEnds = true;
    const char wake = 'e';
    [[maybe_unused]] const ssize_t written = write(pushPipe[1], &wake, 1);
}

ApiVersion NetServerEmulator::Version() const
{
    std::lock_guard guard(lock);
    return api.Version();
}

AirVerdict NetServerEmulator::Hear(const bytes &phyPayload)
{
    std::lock_guard guard(lock);
    return api.Hear(phyPayload);
}

std::vector<RecordedRequest> NetServerEmulator::Requests() const
{
    std::lock_guard guard(lock);
    return requests;
}

void NetServerEmulator::Serve()
{
    while (WaitFor(listener, POLLIN)) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        ServeConnection(fd);
        close(fd);
    }
}

void NetServerEmulator::ServeConnection(int fd)
{
    RecordedRequest request;
    if (!ReadRequest(fd, request)) return;
    NetFault now;
    {
        std::lock_guard guard(lock);
        // Recorded before any fault acts, so Requests lists even connections closed without an
        // answer. The fault is copied, so a SetFault during the answer does not change it.
        requests.push_back(request);
        now = fault;
    }
    switch (now.kind) {
    case NetFault::CloseAtOnce:
        return;
    case NetFault::NeverAnswer:
        WaitForClose(fd);
        return;
    case NetFault::Garbage:
        Send(fd, "this is no HTTP answer\r\n\r\n");
        return;
    case NetFault::HugeBody:
        if (Send(fd, AnswerHead(HttpAnswer{200, "", {}, true, {}}))) SendEndless(fd);
        return;
    default:
        break;
    }

    int delay = 0;
    {
        std::lock_guard guard(lock);
        delay = delayMs;
        const std::string path = request.target.substr(0, request.target.find('?'));
        // Matches the path without its query and is spent on first use. With POST, /devices and
        // 409 set, a POST to /api/devices?x=1 gets 409 and the next such POST runs normally.
        if (failNext.status != 0 && request.method == failNext.method && path.ends_with(failNext.pathEnd)) {
            now = {NetFault::Status, failNext.status};
            failNext.status = 0;
        }
    }
    // If Stop comes during the delay, the connection ends without an answer and the request is not
    // carried out.
    if (delay > 0 && StopsWithin(delay)) return;
    HttpAnswer answer;
    std::string streamDevEui;
    if (now.kind == NetFault::Status) {
        answer = ErrorAnswer(now.status, kGrpcUnknown, "emulated failure");
    } else if (now.kind == NetFault::Echo) {
        const std::string *token = request.FindHeader("Grpc-Metadata-Authorization");
        answer = ErrorAnswer(now.status, kGrpcUnknown, (token ? *token : "") + " " + request.body);
    } else if (now.kind == NetFault::GrpcPort) {
        answer = HttpAnswer{404, "", {}, false, {}};
        answer.contentType = "text/plain";
    } else if (now.kind == NetFault::Redirect) {
        answer = HttpAnswer{302, "", {"Location: http://localhost:" + std::to_string(Port()) + request.target}, false, {}};
    } else {
        // Answer and the clear share one lock, so each event is either in this answer or pushed
        // afterwards, never both.
        std::lock_guard guard(lock);
        answer = api.Answer(request, &streamDevEui);
        // Only what is pushed from now on goes to this stream; the past is in its answer.
        pushed.clear();
    }
    const std::string head = AnswerHead(answer);
    const std::string payload = AnswerPayload(answer);
    if (now.kind == NetFault::Truncated) {
        // A 40-byte body sends only its first 20 bytes after the full head.
        Send(fd, head + payload.substr(0, payload.size() / 2));
        return;
    }
    // With no stored events nothing is sent yet, and the head goes out with the first pushed line.
    if (answer.stream && answer.chunks.empty()) return KeepStreamOpen(fd, Lower(streamDevEui), false);
    const bool sent = now.kind == NetFault::SlowBytes ? SendSlowly(fd, head + payload) : Send(fd, head + payload);
    if (sent && answer.stream) KeepStreamOpen(fd, Lower(streamDevEui), true);
}

bool NetServerEmulator::ReadRequest(int fd, RecordedRequest &request)
{
    std::string buffer;
    size_t headEnd = 0;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
        if (buffer.size() > kMaxHead || !Receive(fd, buffer)) return false;
    size_t contentLength = 0;
    if (!ParseRequestHead(std::string_view(buffer).substr(0, headEnd), request, contentLength) ||
        contentLength > kMaxBody)
        return false;
    // Bytes read past the blank line begin the body. resize drops any bytes beyond Content-Length.
    request.body = buffer.substr(headEnd + 4);
    while (request.body.size() < contentLength)
        if (!Receive(fd, request.body)) return false;
    request.body.resize(contentLength);
    return true;
}

bool NetServerEmulator::Receive(int fd, std::string &buffer)
{
    if (!WaitFor(fd, POLLIN)) return false;
    char data[4096];
    const ssize_t count = read(fd, data, sizeof data);
    if (count > 0) buffer.append(data, static_cast<size_t>(count));
    // EAGAIN and EINTR count as success with nothing appended, so callers loop. End of file, an
    // error or Stop return false.
    return count > 0 || (count < 0 && TryAgain());
}

bool NetServerEmulator::Send(int fd, std::string_view data)
{
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. Partial
        // sends continue where they stopped, and a full socket buffer waits for POLLOUT.
        const ssize_t count = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (count > 0)
            data.remove_prefix(static_cast<size_t>(count));
        else if (count == 0 || !TryAgain() || !WaitFor(fd, POLLOUT))
            return false;
    }
    return true;
}

bool NetServerEmulator::SendSlowly(int fd, std::string_view data)
{
    for (size_t i = 0; i < data.size(); ++i)
        if ((i > 0 && StopsWithin(kSlowByteMs)) || !Send(fd, data.substr(i, 1))) return false;
    return true;
}

void NetServerEmulator::SendEndless(int fd)
{
    const std::string chunk = Chunk(std::string(kHugeChunkBytes, 'x'));
    while (Send(fd, chunk)) {
    }
}

void NetServerEmulator::WaitForClose(int fd)
{
    std::string ignored;
    while (Receive(fd, ignored)) ignored.clear();
}

void NetServerEmulator::KeepStreamOpen(int fd, const std::string &devEui, bool headSent)
{
    for (;;) {
        pollfd waits[3] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}, {pushPipe[0], POLLIN, 0}};
        // Waits with no timeout on the client, stopPipe and pushPipe. Stop wins over anything else
        // ready in the same round.
        if (poll(waits, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waits[1].revents != 0) return;
        if (waits[0].revents != 0) {
            char ignored[4096];
            // Whatever the client sends is discarded. Only its close or a read error ends the
            // stream.
            const ssize_t count = read(fd, ignored, sizeof ignored);
            if (count == 0 || (count < 0 && !TryAgain())) return;
        }
        if (waits[2].revents != 0 && !SendPushed(fd, devEui, headSent)) return;
    }
}

bool NetServerEmulator::SendPushed(int fd, const std::string &devEui, bool &headSent)
{
    char wakes[64];
    // Drains every wake byte, so several pushes give one wake-up.
    while (read(pushPipe[0], wakes, sizeof wakes) > 0) {
    }
    std::vector<std::pair<std::string, std::string>> lines;
    bool ends = false;
    {
        std::lock_guard guard(lock);
        // Takes every queued line, including other devices' lines, which this stream skips.
        lines.swap(pushed);
        std::swap(ends, streamEnds);
    }
    for (const auto &[device, line] : lines) {
        if (device != devEui) continue;
        if (!headSent && !Send(fd, AnswerHead(HttpAnswer{200, "", {}, true, {}}))) return false;
        headSent = true;
        if (!Send(fd, Chunk(line))) return false;
    }
    if (!ends) return true;
    // The zero-size last chunk goes out only if the head was sent. Either way, false closes the
    // connection.
    if (headSent) Send(fd, Chunk(""));
    return false;
}

bool NetServerEmulator::WaitFor(int fd, short events)
{
    pollfd waits[2] = {{fd, events, 0}, {stopPipe[0], POLLIN, 0}};
    while (poll(waits, 2, -1) < 0)
        if (errno != EINTR) return false;
    return waits[1].revents == 0;
}

bool NetServerEmulator::StopsWithin(int ms)
{
    pollfd wait = {stopPipe[0], POLLIN, 0};
    // poll gives 0 on timeout, so only a full wait returns false. A readable stopPipe or a poll
    // error returns true.
    return poll(&wait, 1, ms) != 0;
}

} // namespace emu
