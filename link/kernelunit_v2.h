#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/bytes.h"
#include "link/echo.h"
#include "link/echomode.h"
#include "link/linetransport.h"
#include "link/protocol.h"
#include "link/serial.h"

// The one object that owns the serial link. Operations return false on failure and leave the
// reason in LastError; no exception leaves them.
class TExchangeKernel {
public:
    TExchangeKernel() = default;
    virtual ~TExchangeKernel();
    TExchangeKernel(const TExchangeKernel &) = delete;
    TExchangeKernel &operator=(const TExchangeKernel &) = delete;

    int32_t Handle = 0;
    std::string PortName;
    std::string LastError;
    bool Opened = false;
    CPOpenParamRType OpenParams;
    bool Abort = false;
    bool DMAOn = false;
    uint8_t DMAAddress = 0;
    bool Busy = false;
    uint8_t ModbusAddress = 0x55;
    // The system's error number of the last failed Open (ENOTTY: not a serial port), 0 after a
    // successful one; LastError keeps one text for every cause.
    int OpenError = 0;
    // The first look for an answer comes this long after the request, and this long a silence
    // ends it. Slow links (radio bridges, serial servers) need more than the modem's 30 ms.
    int AnswerWaitMs = 30;
    // How many times ReadBlock asks again when an answer was missing or damaged. A write is
    // never repeated: it may have taken although its answer was lost.
    int ReadRetries = 0;
    // What Open makes of a device node's RS-485 mode; by default it keeps the system's.
    Rs485Wish Rs485;
    // What the user should hear of the last opened port (its RS-485 mode), empty when nothing.
    std::string OpenNote;
    // Whether the first bytes back after a request are its echo (a two-wire adapter's), to be
    // taken off before the answer. Auto learns it anew on every open line.
    EchoMode Echo = EchoMode::Auto;
    // How the open line's echo came back before a sound answer, once one has; nothing while none
    // has been seen.
    std::optional<EchoShape> EchoSeen() const { return lineEchoes_.value_or(false) ? echoShape_ : std::nullopt; }

    bool Open(const std::string &path, const CPOpenParamRType *settings = nullptr);
    void Close();
    void StopTransfer();
    const std::string &GetLastError() const { return LastError; }
    void SetLastError(const std::string &text) { LastError = text; }
    void SetBusy(bool busy) { Busy = busy; }
    void SetModbusAddress(uint8_t address) { ModbusAddress = address; }
    // The open port's device has gone; LastError then says so.
    bool PortLost();

    bool Exchange(DevComType kind, uint8_t address, uint8_t size, bytes &data, bool singleRead);
    bool ReadBlock(uint8_t address, uint8_t size, bytes &data);
    bool WriteBlock(uint8_t address, uint8_t size, bytes &data);
    bool RawExchange(const bytes &tx, std::string &answer, bool noAnswer);
    bool ReadDMA(bytes &data, int waitMs, bool oneByte);
    // Waits at most timeoutMs for bytes to arrive on the open port; false when it has failed.
    bool WaitForInput(int timeoutMs);
    bool SwitchDMA(uint8_t address, bool on);

private:
    std::unique_ptr<LineTransport> Line; // the open port's line; Handle is its descriptor
    bool answerMissingOrDamaged_ = false; // the last Exchange failed for want of a sound answer
    // The last exchange took a whole answer and nothing after it, so nothing stale can be on its
    // way: the next request needs no purge of what a serial server holds.
    bool lastAnswerWhole_ = false;
    std::optional<bool> lineEchoes_;       // what Auto has learnt on the open line
    std::optional<EchoShape> echoShape_;   // how the open line's echo last came back

    // Whether the bytes back after a request are looked at for its echo.
    bool EchoExpected() const;
    // The time the request's echo spends on the line before its answer can begin; none where no
    // echo is looked for.
    std::chrono::milliseconds EchoTime(const bytes &request) const;
    // How the bytes after a request start out: undecided where an echo is looked for, else none.
    EchoMatch EchoToFollow() const;
    // What the echo found after a request teaches about the line, when what followed it was
    // sound (a whole frame, the expected text).
    void LearnEcho(const EchoMatch &echo, size_t requestLength, bool answerSound);
    // The bytes so far matched against the request's echo, as long as that is undecided.
    void FollowEcho(const bytes &received, const bytes &request, EchoMatch &echo, bool atEnd) const;

    bool SendFrame(const bytes &frame);
    // True when no byte arrives within guardMs (or the line has gone meanwhile).
    bool NothingMoreWithin(int guardMs);
    // Leaves in echo what of answer is the request's echo.
    bool CollectExchangeAnswer(const bytes &request, bool singleRead, bytes &answer, EchoMatch &echo);
    bool TakeWaiting(bytes &received);
    // Takes bytes until firstByte passes with none, or silence passes after the last; false when
    // aborted (Abort stays set) or a read brought nothing.
    bool CollectUntilSilent(bytes &received, std::chrono::milliseconds firstByte, std::chrono::milliseconds silence);
    bool CollectAnswer(const bytes &request, const std::string &expected, bytes &received, EchoMatch &echo,
                       int budgetMs, bool stopOnDifference);
    bool CollectRawAnswer(const bytes &request, std::string &answer, bytes &received, EchoMatch &echo);
};

// The program's one kernel; absent until the port panel first opens a port.
extern TExchangeKernel *Kernel;
