#include "link/kernelunit_v2.h"

#include "link/rtuframes.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int32_t kReceiveCap = 2048;
constexpr int32_t kSingleReadCap = kMinAnswerLength;
// A line that never falls silent must not block the caller for good. A valid answer frame is
// at most kMaxAnswerFrame bytes and takes about 135 ms at 19200 baud; past either limit the
// bytes cannot be one answer. A longer answer wait adds its two looks to the limit.
constexpr milliseconds kCollectTimeLimit{1000};
constexpr milliseconds kExpectedAnswerWait{30};
constexpr milliseconds kSecondChanceWait{300};

// How the bytes taken so far stand against an expected answer text.
enum class AnswerProgress { Beginning, Complete, Differs };

AnswerProgress ProgressOf(const bytes &received, const std::string &expected)
{
    const size_t common = std::min(received.size(), expected.size());
    for (size_t i = 0; i < common; ++i)
        if (received[i] != static_cast<uint8_t>(expected[i])) return AnswerProgress::Differs;
    return received.size() >= expected.size() ? AnswerProgress::Complete : AnswerProgress::Beginning;
}

// A well-formed status answer with an error code: the device has spoken, asking again would only
// repeat its refusal.
bool DeviceRefused(const bytes &packet, const std::string &error)
{
    return packet.size() == kMinAnswerLength && packet[1] == kStatusCommand &&
           error == DeviceErrorText(static_cast<int8_t>(packet[3]));
}

} // namespace

bool TExchangeKernel::SendFrame(const bytes &frame)
{
    // An unplugged adapter would only look like a silent device.
    if (PortLost()) return false;
    try {
        const auto length = static_cast<int32_t>(frame.size());
        if (Line) Line->PurgeInput(!lastAnswerWhole_);
        lastAnswerWhole_ = false;
        if (!Line || Line->Write(frame.data(), length) < length) {
            LastError = "Write to port error " + PortName;
            return false;
        }
    } catch (const std::exception &) {
        LastError = "Write port issue " + PortName;
        return false;
    }
    return true;
}

bool TExchangeKernel::NothingMoreWithin(int guardMs)
{
    if (guardMs > 0 && !Line->WaitInput(guardMs)) return true; // gone: what came stands
    return Line->InCount() <= 0;
}

// Takes the answer as its bytes arrive. It ends as soon as it is one whole frame and nothing
// follows within the line's guard; otherwise when a look finds nothing new. On a local line the
// looks fall every answer wait after the request, as the modem's timing has them; a serial
// server passes the answer on in pieces, with gaps as long as it holds bytes back, so there a
// look comes after that much silence. An echo of the request comes first, so the looks wait the
// time its bytes take too, and the answer is what follows it.
bool TExchangeKernel::CollectExchangeAnswer(const bytes &request, bool singleRead, bytes &answer, EchoMatch &echo)
{
    using Verdict = EchoMatch::Verdict;
    const milliseconds answerWait(AnswerWaitMs);
    const milliseconds holdBack(Line->HoldBackMs());
    const bool piecewise = holdBack.count() > 0;
    echo = EchoToFollow();
    const milliseconds echoTime = EchoTime(request);
    const auto start = Clock::now();
    auto lookDue = start + answerWait + holdBack + echoTime;
    bool arrivedSinceLook = false;
    bool moreAfterWhole = false; // judged as a whole, as everything collected, at the silence
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(lookDue - Clock::now());
        if (left.count() > 0 && !Line->WaitInput(static_cast<int>(left.count()))) break; // gone
        if (Abort) break;
        // A single read takes no more than the answer's first bytes, past the echo's: byte by
        // byte while it is not known where the echo ends.
        const int32_t singleRoom = echo.verdict == Verdict::Undecided
                                       ? 1
                                       : static_cast<int32_t>(kSingleReadCap + echo.length) - static_cast<int32_t>(answer.size());
        const int32_t room = singleRead ? singleRoom : kReceiveCap;
        const int32_t n = std::min(Line->InCount(), room);
        if (n > 0) {
            const size_t before = answer.size();
            answer.resize(before + static_cast<size_t>(n));
            if (Line->Read(answer.data() + before, n) < n) {
                LastError = "Read port error " + PortName;
                return false;
            }
            arrivedSinceLook = true;
            if (piecewise) lookDue = Clock::now() + answerWait + holdBack;
            FollowEcho(answer, request, echo, false);
            const bytes frame = AfterEcho(answer, echo);
            if (singleRead && echo.verdict != Verdict::Undecided && frame.size() >= static_cast<size_t>(kSingleReadCap))
                break;
            // A two-wire adapter's echo of the request is a whole frame too, but no answer.
            if (!moreAfterWhole && echo.verdict != Verdict::Undecided && frame != request &&
                LeadingFrameLength(frame) == frame.size()) {
                if (NothingMoreWithin(Line->FrameGuardMs())) break;
                moreAfterWhole = true;
            }
            if (frame.size() > kMaxAnswerFrame || Clock::now() - start >= kCollectTimeLimit + 2 * answerWait + echoTime) {
                LastError = "Too long device answer";
                return false;
            }
            continue;
        }
        if (Clock::now() < lookDue) continue; // woken early (a signal)
        if (piecewise || singleRead || !arrivedSinceLook) break;
        arrivedSinceLook = false;
        lookDue += answerWait;
    }
    FollowEcho(answer, request, echo, true);
    return true;
}

bool TExchangeKernel::Exchange(DevComType kind, uint8_t address, uint8_t size, bytes &data, bool singleRead)
{
    LastError.clear();
    answerMissingOrDamaged_ = false;
    bytes packet;
    if (!BuildPacket(kind, address, size, data, packet)) {
        LastError = "Too long data for packet";
        return false;
    }
    const bytes request = ModbusWrap(ModbusAddress, packet);
    if (!SendFrame(request)) return false;

    bytes answer;
    EchoMatch echo;
    try {
        if (!CollectExchangeAnswer(request, singleRead, answer, echo)) return false;
    } catch (const std::exception &) {
        LastError = "Read port issue " + PortName;
        return false;
    }
    answer = AfterEcho(answer, echo);
    // Bytes equal to the request tell nothing: an echo alone, or an answer without data.
    LearnEcho(echo, request.size(), !answer.empty() && answer != request && LeadingFrameLength(answer) == answer.size());
    const bool aborted = Abort;
    Abort = false;
    if (answer.empty()) {
        if (!PortLost()) LastError = "No device data";
        answerMissingOrDamaged_ = !aborted && LastError == "No device data";
        return false;
    }

    bytes result;
    answerMissingOrDamaged_ = !aborted;
    if (!ModbusUnwrap(ModbusAddress, answer, packet, LastError)) return false;
    if (!CheckAnswer(packet, result, LastError)) {
        answerMissingOrDamaged_ = !aborted && !DeviceRefused(packet, LastError);
        return false;
    }
    answerMissingOrDamaged_ = false;
    lastAnswerWhole_ = !singleRead && !aborted; // a single read may leave bytes behind
    data = std::move(result);
    return true;
}

bool TExchangeKernel::ReadBlock(uint8_t address, uint8_t size, bytes &data)
{
    for (int retry = 0;; ++retry) {
        if (Exchange(dcRead, address, size, data, false)) return true;
        if (!answerMissingOrDamaged_ || retry >= ReadRetries) return false;
    }
}

bool TExchangeKernel::WriteBlock(uint8_t address, uint8_t size, bytes &data)
{
    return Exchange(dcWrite, address, size, data, false);
}

bool TExchangeKernel::TakeWaiting(bytes &received)
{
    const int32_t n = Line->InCount();
    if (n <= 0) return true;
    const size_t before = received.size();
    received.resize(before + static_cast<size_t>(n));
    const int32_t got = Line->Read(received.data() + before, n);
    received.resize(before + static_cast<size_t>(std::max(got, int32_t{0})));
    return got > 0;
}

// Takes the answer's bytes as they arrive, waking on each arrival, until as many as the expected
// text has are in or budgetMs has passed; with stopOnDifference, also as soon as the bytes stop being the
// expected text's beginning. The request's echo before them counts for nothing. False when
// aborted (Abort stays set) or a read brought nothing.
bool TExchangeKernel::CollectAnswer(const bytes &request, const std::string &expected, bytes &received,
                                    EchoMatch &echo, int budgetMs, bool stopOnDifference)
{
    const auto deadline = Clock::now() + milliseconds(budgetMs);
    for (;;) {
        if (Abort) return false; // left set: the caller is closing the port
        if (!TakeWaiting(received)) return false;
        FollowEcho(received, request, echo, false);
        if (echo.verdict != EchoMatch::Verdict::Undecided) {
            const bytes text = AfterEcho(received, echo);
            // As many bytes as the expected text has: "Err." in place of "Ok.." is complete too.
            if (text.size() >= expected.size() ||
                (stopOnDifference && ProgressOf(text, expected) == AnswerProgress::Differs))
                return true;
        }
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !Line->WaitInput(static_cast<int>(left.count()))) return true;
    }
}

bool TExchangeKernel::CollectUntilSilent(bytes &received, milliseconds firstByte, milliseconds silence)
{
    auto deadline = Clock::now() + firstByte;
    for (;;) {
        if (Abort) return false; // left set: the caller is closing the port
        const size_t before = received.size();
        if (!TakeWaiting(received)) return false;
        if (received.size() > before) deadline = Clock::now() + silence;
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !Line->WaitInput(static_cast<int>(left.count()))) return true;
    }
}

// Any text (answer empty) is shown as it came: it has come when the line falls silent after it.
// An expected text gets its first look after at most 30 ms (or the longer answer wait of a
// slow link); one that has only begun by then is still on its way (the machine or the adapter
// held its last bytes back): it gets the second-chance wait to come whole, as a silent device
// does to begin. Both wait the time the request's echo takes too.
bool TExchangeKernel::CollectRawAnswer(const bytes &request, std::string &answer, bytes &received, EchoMatch &echo)
{
    const milliseconds wait = std::max(milliseconds(AnswerWaitMs), kExpectedAnswerWait);
    const milliseconds echoTime = EchoTime(request);
    if (answer.empty()) return CollectUntilSilent(received, echoTime + wait + std::max(wait, kSecondChanceWait), wait);
    if (!CollectAnswer(request, answer, received, echo, static_cast<int>((echoTime + wait).count()), false))
        return false;
    const bytes text = AfterEcho(received, echo);
    if ((echo.verdict == EchoMatch::Verdict::Undecided || ProgressOf(text, answer) == AnswerProgress::Beginning) &&
        !CollectAnswer(request, answer, received, echo, static_cast<int>(std::max(wait, kSecondChanceWait).count()), true))
        return false;
    return TakeWaiting(received);
}

bool TExchangeKernel::RawExchange(const bytes &tx, std::string &answer, bool noAnswer)
{
    if (!SendFrame(tx)) return false;
    if (noAnswer) return true;

    bytes received;
    try {
        EchoMatch echo = EchoToFollow();
        if (!CollectRawAnswer(tx, answer, received, echo)) return false;
        FollowEcho(received, tx, echo, true);
        received = AfterEcho(received, echo);
        if (received.empty()) {
            if (!PortLost()) LastError = "No answer";
            return false;
        }
        // One character per byte; the device's text ends at its first zero byte.
        std::string text(received.begin(), std::find(received.begin(), received.end(), uint8_t{0}));
        if (!answer.empty() && text != answer) {
            LastError = "Read port error <" + text + ">!";
            return false;
        }
        LearnEcho(echo, tx.size(), !answer.empty());
        lastAnswerWhole_ = !answer.empty() && received.size() == answer.size();
        answer = std::move(text);
    } catch (const std::exception &) {
        LastError = "Read port error";
        return false;
    }
    return true;
}

bool TExchangeKernel::ReadDMA(bytes &data, int waitMs, bool oneByte)
{
    if (Abort) {
        Abort = false;
        return false;
    }
    if (!Line) return false;
    lastAnswerWhole_ = false; // the device streams
    try {
        std::this_thread::sleep_for(milliseconds(waitMs));
        int32_t n = Line->InCount();
        if (oneByte) n = std::min(n, int32_t{1});
        if (n <= 0) return false;
        bytes received(static_cast<size_t>(n));
        if (Line->Read(received.data(), n) < n) {
            LastError = "DMA reading error";
            return false;
        }
        data = std::move(received);
    } catch (const std::exception &) {
        LastError = "DMA reading error";
        return false;
    }
    return true;
}

bool TExchangeKernel::WaitForInput(int timeoutMs)
{
    return Line && Line->WaitInput(timeoutMs);
}

bool TExchangeKernel::SwitchDMA(uint8_t address, bool on)
{
    bytes data{static_cast<uint8_t>(on ? 1 : 0)};
    if (on) DMAAddress = address;
    bool ok = Exchange(dcWrite, DMAAddress, 1, data, true);
    if (ok && !on) ok = Exchange(dcRead, DMAAddress, 1, data, false) && !data.empty() && data[0] == 0;
    DMAOn = on && ok;
    Busy = DMAOn;
    return ok;
}
