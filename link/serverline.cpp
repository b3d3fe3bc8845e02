#include "link/serverline.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "link/tcpconnect.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What ser2net writes instead of serving the line: the device is held by another of its
// ports, or this port already has its client.
const char *const kServerRefusals[] = {"Port's device already in use", "Port already in use"};
// Such a text follows the connection at once; data the modem sends never looks like one for long.
constexpr milliseconds kScreeningTime{2000};
// A raw port gets no answer on opening, so a refusal can only be waited for a moment.
constexpr milliseconds kRawRefusalWait{100};
// An answer to a purge that is this late is not coming.
constexpr milliseconds kPurgeAnswerLimit{1000};
// After the line's settings, how long a purge answer may lag behind them.
constexpr milliseconds kPurgeAnswerGrace{500};
constexpr milliseconds kWriteLimit{5000};
// ser2net sends on what the line gave at most 20 ms after it came (its chardelay-max); the rest
// is for the network and for servers that pack a little longer. scan's help names it.
constexpr milliseconds kHoldBack{50};
// How long a port the server calls busy is asked again before it counts as busy, and how often.
constexpr milliseconds kBusyRetryTime{2000};
constexpr milliseconds kBusyRetryPause{100};

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool MayBeRefusal(const bytes &greeting)
{
    return std::any_of(std::begin(kServerRefusals), std::end(kServerRefusals), [&](const char *text) {
        const size_t length = std::strlen(text);
        return greeting.size() <= length && std::equal(greeting.begin(), greeting.end(), text);
    });
}

const char *RefusalIn(const bytes &greeting)
{
    for (const char *text : kServerRefusals)
        if (greeting.size() == std::strlen(text) && std::equal(greeting.begin(), greeting.end(), text)) return text;
    return nullptr;
}

bool OptionWelcome(uint8_t option)
{
    return option == telnet::kBinary || option == telnet::kSuppressGoAhead || option == telnet::kComPort;
}

bytes BigEndian(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

uint32_t FromBigEndian(const bytes &value)
{
    uint32_t result = 0;
    for (uint8_t b : value) result = (result << 8) | b;
    return result;
}

struct LineSetting {
    uint8_t command;
    bytes value;
};

std::string Describe(const LineSetting &setting, const bytes &value)
{
    const uint32_t number = FromBigEndian(value);
    switch (setting.command) {
    case telnet::kSetBaudRate: return std::to_string(number) + " baud";
    case telnet::kSetDataSize: return std::to_string(number) + " data bits";
    case telnet::kSetParity: return number == 1 ? "no parity" : number == 2 ? "odd parity" : number == 3 ? "even parity" : "parity " + std::to_string(number);
    case telnet::kSetStopSize: return number == 2 ? "2 stop bits" : number == 1 ? "1 stop bit" : "stop size " + std::to_string(number);
    default: return number == 3 ? "hardware flow control" : number == 1 ? "no flow control" : "flow control " + std::to_string(number);
    }
}

std::vector<LineSetting> SettingsFor(const CPOpenParamRType &settings)
{
    // The same rules as a local device's set-up: unknown rates and sizes fall back as there.
    const uint8_t parity = settings.Parity == OddParity ? 2 : settings.Parity == EvenParity ? 3 : 1;
    return {
        {telnet::kSetBaudRate, BigEndian(static_cast<uint32_t>(SerialBaudRate(settings.BaudRate)))},
        {telnet::kSetDataSize, {static_cast<uint8_t>(SerialDataBits(settings.DataBits))}},
        {telnet::kSetParity, {parity}},
        {telnet::kSetStopSize, {static_cast<uint8_t>(settings.StopBits == 2 ? 2 : 1)}},
        {telnet::kSetControl, {static_cast<uint8_t>(settings.Flags & RtsCtsFlowControl ? 3 : 1)}},
    };
}

} // namespace

ServerLine::ServerLine(int fd, std::string path, bool comPortControl)
    : fd(fd), path(std::move(path)), comPortControl(comPortControl), screeningEnd(Clock::now() + kScreeningTime)
{
    sink.data = [this](uint8_t c) { TakeData(c); };
    sink.negotiation = [this](uint8_t verb, uint8_t option) { TakeNegotiation(verb, option); };
    sink.subnegotiation = [this](const bytes &sub) { TakeSubnegotiation(sub); };
}

ServerLine::~ServerLine()
{
    ::close(fd);
}

LineOpening ServerLine::Open(const std::string &path, const RemotePortAddress &address, const CPOpenParamRType &settings)
{
    const auto deadline = Clock::now() + kRemoteOpenLimit;
    const auto busyRetryEnd = Clock::now() + kBusyRetryTime;
    std::string busy; // a refusal heard on an earlier try
    for (;;) {
        LineOpening opening;
        opening.result = -1;
        std::string cause;
        const int fd = ConnectBefore(address.host, address.service, deadline, cause);
        if (fd < 0) {
            opening.fault = "Port \"" + path + "\" not reachable: " + cause;
            return opening;
        }
        // Frames go out whole and at once, as on a local line.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);

        std::unique_ptr<ServerLine> line(new ServerLine(fd, path, address.comPortControl));
        if (address.comPortControl) line->SetUpLine(settings, deadline, opening.fault);
        else line->PumpUntil(Clock::now() + kRawRefusalWait, [] { return false; });
        // A refusal or a hang-up during the set-up says more than the step it interrupted.
        const std::string lost = line->LostText();
        if (!lost.empty()) opening.fault = lost;
        if (opening.fault.empty()) {
            opening.result = fd;
            opening.line = std::move(line);
            return opening;
        }
        // ser2net holds the device for a moment after its previous client left. It hangs up
        // after its refusal, and when our bytes are still unread it resets the connection,
        // which can lose the refusal on its way: a hang-up while opening is asked again too.
        if (!line->refusal.empty()) busy = opening.fault;
        const bool mayBeBusy = !line->refusal.empty() || !line->lostCause.empty();
        if (!mayBeBusy || Clock::now() + kBusyRetryPause >= busyRetryEnd) {
            if (mayBeBusy && !busy.empty()) opening.fault = busy;
            return opening;
        }
        line.reset();
        std::this_thread::sleep_for(kBusyRetryPause);
    }
}

void ServerLine::SetUpLine(const CPOpenParamRType &settings, Clock::time_point deadline, std::string &fault)
{
    using namespace telnet;
    weWill[kComPort] = weWill[kBinary] = theyWill[kBinary] = theyWill[kSuppressGoAhead] = true;
    bytes offer = Negotiation(kWILL, kComPort);
    for (const bytes &more : {Negotiation(kWILL, kBinary), Negotiation(kDO, kBinary), Negotiation(kDO, kSuppressGoAhead)})
        offer.insert(offer.end(), more.begin(), more.end());
    if (!Send(offer)) return;
    const std::string limit = std::to_string(kRemoteOpenLimit.count()) + " s";
    if (!PumpUntil(deadline, [&] { return comPortAgreed || comPortRefused; })) {
        if (!Gone()) fault = "Port \"" + path + "\": no answer to the serial port negotiation (RFC 2217) within " + limit;
        return;
    }
    if (!comPortAgreed) {
        fault = "Port \"" + path + "\": the server does not offer serial port control (RFC 2217); use tcp:// for a raw port";
        return;
    }

    const std::vector<LineSetting> wanted = SettingsFor(settings);
    bytes commands;
    for (const LineSetting &setting : wanted) {
        const bytes command = ComPortCommand(setting.command, setting.value);
        commands.insert(commands.end(), command.begin(), command.end());
    }
    const bytes purge = ComPortCommand(kPurgeData, {kPurgeBoth});
    commands.insert(commands.end(), purge.begin(), purge.end());
    if (!Send(commands)) return;
    purgeUnanswered = true;

    const auto allAnswered = [&] {
        return std::all_of(wanted.begin(), wanted.end(), [&](const LineSetting &s) { return answers.count(s.command) > 0; });
    };
    if (!PumpUntil(deadline, allAnswered)) {
        if (!Gone()) fault = "Port \"" + path + "\": no answer to the serial port settings (RFC 2217) within " + limit;
        return;
    }
    for (const LineSetting &setting : wanted) {
        const bytes &answer = answers[setting.command];
        if (answer != setting.value)
            fault = "Port \"" + path + "\": the server set " + Describe(setting, answer) + " instead of " + Describe(setting, setting.value);
        if (!fault.empty()) return;
    }
    // A server that never answers purges still serves; stale bytes are then only dropped here.
    PumpUntil(std::min(deadline, Clock::now() + kPurgeAnswerGrace), [&] { return serverAnswersPurge; });
    if (!serverAnswersPurge) purgeUnanswered = false;
}

template <typename Ready> bool ServerLine::PumpUntil(Clock::time_point deadline, Ready ready)
{
    for (;;) {
        Pump();
        if (ready()) return true;
        if (Gone()) return false;
        const int left = MillisecondsUntil(deadline);
        if (left == 0) return false;
        // Held bytes are let go at the end of screening even if nothing more arrives.
        const int nap = screening && !greeting.empty() ? std::min(left, MillisecondsUntil(screeningEnd) + 1) : left;
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, nap) < 0 && errno != EINTR) {
            lostCause = std::strerror(errno);
            return false;
        }
    }
}

void ServerLine::Pump()
{
    uint8_t chunk[4096];
    while (lostCause.empty()) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            if (comPortControl) decoder.Feed(chunk, static_cast<size_t>(got), sink);
            else
                for (ssize_t i = 0; i < got; ++i) TakeData(chunk[i]);
            continue;
        }
        if (got == 0) lostCause = "connection closed by the server";
        else if (errno == EINTR) continue;
        else if (errno != EAGAIN && errno != EWOULDBLOCK) lostCause = std::strerror(errno);
        break;
    }
    const auto now = Clock::now();
    if (screening && refusal.empty() && now >= screeningEnd) {
        screening = false;
        for (uint8_t c : greeting) TakeData(c);
        greeting.clear();
    }
}

void ServerLine::TakeData(uint8_t c)
{
    if (!refusal.empty()) return; // the server's text after its refusal ("\r\n") is no data either
    if (screening) {
        greeting.push_back(c);
        if (const char *text = RefusalIn(greeting)) {
            refusal = text;
            return;
        }
        if (MayBeRefusal(greeting)) return;
        screening = false;
        bytes held;
        held.swap(greeting);
        for (uint8_t b : held) TakeData(b);
        return;
    }
    if (purgeUnanswered) return;
    incoming.push_back(c);
}

void ServerLine::TakeNegotiation(uint8_t verb, uint8_t option)
{
    using namespace telnet;
    switch (verb) {
    case kDO:
        if (option == kComPort) comPortAgreed = true;
        if (weWill[option]) break;
        if (OptionWelcome(option)) weWill[option] = true;
        Send(Negotiation(OptionWelcome(option) ? kWILL : kWONT, option));
        break;
    case kDONT:
        if (option == kComPort) comPortRefused = true;
        if (!weWill[option]) break;
        weWill[option] = false;
        Send(Negotiation(kWONT, option));
        break;
    case kWILL:
        if (theyWill[option]) break;
        if (OptionWelcome(option)) theyWill[option] = true;
        Send(Negotiation(OptionWelcome(option) ? kDO : kDONT, option));
        break;
    case kWONT:
        if (!theyWill[option]) break;
        theyWill[option] = false;
        Send(Negotiation(kDONT, option));
        break;
    default: break;
    }
}

void ServerLine::TakeSubnegotiation(const bytes &sub)
{
    if (sub.size() < 2 || sub[0] != telnet::kComPort || sub[1] <= telnet::kServerAnswer) return;
    const uint8_t command = static_cast<uint8_t>(sub[1] - telnet::kServerAnswer);
    answers[command] = bytes(sub.begin() + 2, sub.end());
    if (command == telnet::kPurgeData) {
        serverAnswersPurge = true;
        purgeUnanswered = false;
    }
}

bool ServerLine::Send(const bytes &wire)
{
    const auto deadline = Clock::now() + kWriteLimit;
    size_t sent = 0;
    while (sent < wire.size() && lostCause.empty()) {
        const ssize_t n = ::send(fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            lostCause = errno == EPIPE || errno == ECONNRESET ? "connection closed by the server" : std::strerror(errno);
            break;
        }
        const int left = MillisecondsUntil(deadline);
        pollfd watch{fd, POLLOUT, 0};
        if (left == 0 || ::poll(&watch, 1, left) == 0) {
            lostCause = "the server takes no data";
            break;
        }
    }
    return sent == wire.size();
}

int32_t ServerLine::Write(const uint8_t *buffer, int32_t count)
{
    if (Gone() || count < 0) return -1;
    const bool ok = comPortControl ? Send(telnet::Escape(buffer, static_cast<size_t>(count)))
                                   : Send(bytes(buffer, buffer + count));
    return ok ? count : -1;
}

int32_t ServerLine::InCount()
{
    Pump();
    return static_cast<int32_t>(std::min<size_t>(incoming.size(), INT32_MAX));
}

int32_t ServerLine::Read(uint8_t *buffer, int32_t count)
{
    if (incoming.empty()) Pump();
    const auto n = static_cast<size_t>(std::max(0, std::min<int32_t>(count, static_cast<int32_t>(incoming.size()))));
    std::copy_n(incoming.begin(), n, buffer);
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int32_t>(n);
}

bool ServerLine::WaitInput(int timeoutMs)
{
    PumpUntil(Clock::now() + milliseconds(std::max(timeoutMs, 0)), [&] { return !incoming.empty(); });
    return !incoming.empty() || !Gone();
}

int ServerLine::HoldBackMs() const
{
    return static_cast<int>(kHoldBack.count());
}

void ServerLine::PurgeInput(bool onItsWay)
{
    Pump();
    incoming.clear();
    if (!onItsWay || !comPortControl || !serverAnswersPurge || Gone()) return;
    // The server may answer the purge after bytes the line gave it later, so the request waits
    // for the answer; what arrives meanwhile is stale.
    if (!Send(telnet::ComPortCommand(telnet::kPurgeData, {telnet::kPurgeReceived}))) return;
    purgeUnanswered = true;
    PumpUntil(Clock::now() + kPurgeAnswerLimit, [&] { return !purgeUnanswered; });
    purgeUnanswered = false;
}

std::string ServerLine::LostText()
{
    Pump();
    if (!refusal.empty()) return "Port \"" + path + "\" busy: the serial server says \"" + refusal + "\"";
    if (!lostCause.empty()) return "Port \"" + path + "\" lost (" + lostCause + ")";
    return {};
}
