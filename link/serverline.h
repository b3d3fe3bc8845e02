#pragma once

#include <array>
#include <chrono>
#include <map>

#include "link/linetransport.h"
#include "link/portaddress.h"
#include "link/telnetcodec.h"

// A port of a serial server reached over TCP: raw bytes, or Telnet with serial port control
// (RFC 2217), where the line is set up on opening and 0xFF bytes are escaped both ways.
class ServerLine final : public LineTransport {
public:
    // Connects and sets the line up, all within kRemoteOpenLimit.
    static LineOpening Open(const std::string &path, const RemotePortAddress &address, const CPOpenParamRType &settings);
    ~ServerLine() override;
    ServerLine(const ServerLine &) = delete;
    ServerLine &operator=(const ServerLine &) = delete;

    int32_t Descriptor() const override { return fd; }
    int32_t Write(const uint8_t *buffer, int32_t count) override;
    int32_t InCount() override;
    int32_t Read(uint8_t *buffer, int32_t count) override;
    bool WaitInput(int timeoutMs) override;
    int HoldBackMs() const override;
    // The server passes the answer on in pieces anyway: a whole frame ends it at once.
    int FrameGuardMs() const override { return 0; }
    void PurgeInput(bool onItsWay) override;
    std::string LostText() override;

private:
    using Clock = std::chrono::steady_clock;

    ServerLine(int fd, std::string path, bool comPortControl);
    bool Gone() const { return !lostCause.empty() || !refusal.empty(); }
    // Takes everything the socket holds now.
    void Pump();
    // Pumps until ready() holds, the line goes or deadline passes; true when ready() holds.
    template <typename Ready> bool PumpUntil(Clock::time_point deadline, Ready ready);
    bool Send(const bytes &wire);
    void TakeData(uint8_t c);
    void TakeNegotiation(uint8_t verb, uint8_t option);
    void TakeSubnegotiation(const bytes &sub);
    // The Telnet part of opening; fault set when the server will not set the line up.
    void SetUpLine(const CPOpenParamRType &settings, Clock::time_point deadline, std::string &fault);

    int fd;
    std::string path;
    bool comPortControl;
    telnet::Decoder decoder;
    telnet::DecoderSink sink;
    bytes incoming;
    std::string lostCause;
    // A server that cannot give the line answers with a text in the data stream and hangs up,
    // so the first bytes are held back until they are plainly not such a text.
    bytes greeting;
    bool screening = true;
    Clock::time_point screeningEnd;
    std::string refusal;
    // Telnet options in force on our side (WILL) and on the server's side (DO).
    std::array<bool, 256> weWill{};
    std::array<bool, 256> theyWill{};
    bool comPortAgreed = false;
    bool comPortRefused = false;
    std::map<uint8_t, bytes> answers; // the server's last answer to each serial port command
    // While a purge is unanswered, what arrives was on its way before it and is stale.
    bool serverAnswersPurge = false;
    bool purgeUnanswered = false;
};
