/*
 * Runs the modem's side of a serial line on one background thread. Serve polls the descriptor and
 * cuts incoming bytes into frames, by length or by silence. It hands each frame to the modem or
 * bootloader handler, whose answers go out through Deliver and Send. State shared with the
 * caller's thread sits under mutex_, and each lock is dropped before a write, a sleep or a trace
 * callback; writeMutex_ keeps echoes and answers from interleaving on the line. Stop, which the
 * destructor also runs, wakes a waiting Pause and joins the thread.
 */
#include "emulator/modememulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "emulator/itemmap.h"

namespace emu {

using Clock = std::chrono::steady_clock;

// Poll timeout; it also bounds how long after kFrameGap the silence check in Serve can notice that
// the line went quiet.
constexpr int kPollMs = 5;
// Gap between the two halves of a TwoBursts answer when the fault's value is 0.
constexpr int kDefaultBurstGapMs = 40;

// The item map starts from DefaultItems; fd_ is only used here, never closed.
ModemEmulator::ModemEmulator(int fd) : fd_(fd), items_(DefaultItems()) {}

ModemEmulator::~ModemEmulator() { Stop(); }

void ModemEmulator::Start()
{
    std::lock_guard lock(mutex_);
    // A second Start while the thread runs does nothing; after Stop has joined it, Start clears
    // stop_ and launches a fresh thread.
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread(&ModemEmulator::Serve, this);
}

void ModemEmulator::Stop()
{
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the lock before notifying, so a Pause that checks its predicate
        // cannot miss the wake-up.
        stop_ = true;
    }
    stopping_.notify_all();
    // The joinable check lets Stop run again, e.g. explicitly and then from the destructor.
    if (thread_.joinable()) thread_.join();
}

void ModemEmulator::SetTrace(Trace trace)
{
    std::lock_guard lock(mutex_);
    trace_ = std::move(trace);
}

void ModemEmulator::SetModbusAddress(uint8_t address)
{
    std::lock_guard lock(mutex_);
    // Both items are replaced by one-byte values directly, without StoreItem's checks.
    items_[kCurrentAddressItem] = {address};
    items_[kPermanentAddressItem] = {address};
}

uint8_t ModemEmulator::ModbusAddress() const
{
    std::lock_guard lock(mutex_);
    // Throws std::out_of_range if the current-address item is missing or empty.
    return items_.at(kCurrentAddressItem).at(0);
}

void ModemEmulator::SetItem(uint8_t item, const bytes &value)
{
    std::lock_guard lock(mutex_);
    // StoreItem decides whether the value fits; a refusal becomes an exception for the caller
    // rather than a device status.
    if (!StoreItem(items_, item, value))
        throw std::invalid_argument("item " + std::to_string(item) + " cannot hold this value");
}

bytes ModemEmulator::Item(uint8_t item) const
{
    std::lock_guard lock(mutex_);
    const auto found = items_.find(item);
    // Unknown items read as an empty value rather than throwing.
    return found == items_.end() ? bytes{} : found->second;
}

void ModemEmulator::SetFactoryResetOnDownload(bool on)
{
    std::lock_guard lock(mutex_);
    factoryResetOnDownload_ = on;
}

void ModemEmulator::RefuseAfterDownload(uint8_t item)
{
    std::lock_guard lock(mutex_);
    refuseAfterDownload_ = item;
}

void ModemEmulator::SetAboutText(const std::string &text) { SetItem(4, bytes(text.begin(), text.end())); }

void ModemEmulator::SetFault(const Fault &fault)
{
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

// A default Fault has kind None, which NextFault passes through unchanged.
void ModemEmulator::ClearFaults() { SetFault(Fault{}); }

void ModemEmulator::SetBaudPacing(int baud)
{
    std::lock_guard lock(mutex_);
    baud_ = baud;
}

void ModemEmulator::SetTurnaroundMs(int ms)
{
    std::lock_guard lock(mutex_);
    turnaroundMs_ = ms;
}

void ModemEmulator::SendUnsolicited(const bytes &data)
{
    Trace trace;
    int baud;
    {
        std::lock_guard lock(mutex_);
        sent_.push_back(data);
        trace = trace_;
        baud = baud_;
    }
    // Logged and traced like an answer, but with no fault and no turnaround wait; Send runs
    // outside mutex_ so the lock is not held while bytes are paced out.
    if (trace) trace('>', data);
    Send(data, baud);
}

void ModemEmulator::SetEcho(EchoKind kind)
{
    std::lock_guard lock(mutex_);
    echo_.Set(kind);
}

void ModemEmulator::SetAir(Transmit transmit, JoinKey key)
{
    std::lock_guard lock(mutex_);
    air_ = std::move(transmit);
    radio_.SetJoinKey(key);
}

void ModemEmulator::SetNextDevNonce(uint16_t devNonce)
{
    std::lock_guard lock(mutex_);
    radio_.SetNextDevNonce(devNonce);
}

void ModemEmulator::EchoBack(bytes echo)
{
    int baud;
    {
        std::lock_guard lock(mutex_);
        baud = baud_;
    }
    // Echo bytes skip sent_ and the trace, and Send is told they are no answer, so lastAnswerAt_
    // stays put.
    if (!echo.empty()) Send(echo, baud, false);
}

bool ModemEmulator::InBootloader() const
{
    std::lock_guard lock(mutex_);
    return bootloader_;
}

void ModemEmulator::EnterBootloader()
{
    std::lock_guard lock(mutex_);
    // BeginBootloader expects mutex_ held, which this lock provides.
    BeginBootloader();
}

void ModemEmulator::SetBootloaderVersion(const std::string &text)
{
    std::lock_guard lock(mutex_);
    bootVersion_ = text;
}

void ModemEmulator::SetRowProgrammingMs(int ms)
{
    std::lock_guard lock(mutex_);
    rowProgrammingMs_ = ms;
}

std::vector<bytes> ModemEmulator::ReceivedFrames() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<bytes> ModemEmulator::SentFrames() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<bytes> ModemEmulator::BootRows() const
{
    std::lock_guard lock(mutex_);
    return bootRows_;
}

std::map<uint32_t, uint8_t> ModemEmulator::BootImage() const
{
    std::lock_guard lock(mutex_);
    return bootImage_;
}

int ModemEmulator::RestartCount() const
{
    std::lock_guard lock(mutex_);
    return restarts_;
}

void ModemEmulator::ClearLog()
{
    std::lock_guard lock(mutex_);
    received_.clear();
    sent_.clear();
    bootRows_.clear();
}

std::chrono::milliseconds ModemEmulator::LongestStall() const
{
    std::lock_guard lock(mutex_);
    // Kept at clock resolution and truncated to whole milliseconds here.
    return std::chrono::duration_cast<std::chrono::milliseconds>(longestStall_);
}

void ModemEmulator::ClearStalls()
{
    std::lock_guard lock(mutex_);
    longestStall_ = {};
}

Clock::time_point ModemEmulator::LastAnswerAt() const
{
    std::lock_guard lock(mutex_);
    return lastAnswerAt_;
}

void ModemEmulator::NoteWake(Clock::time_point due)
{
    // Lateness is measured before taking the lock, so waiting for mutex_ does not count; an early
    // wake gives a negative duration that max ignores.
    const auto late = Clock::now() - due;
    std::lock_guard lock(mutex_);
    longestStall_ = std::max(longestStall_, late);
}

bool ModemEmulator::Idle() const
{
    std::lock_guard lock(mutex_);
    return !busy_;
}

void ModemEmulator::SetBusy(bool busy)
{
    std::lock_guard lock(mutex_);
    busy_ = busy;
}

void ModemEmulator::Serve()
{
    bytes pending;
    auto lastByte = Clock::now();
    // Pause(0) only checks stop_, so the loop runs until Stop without sleeping here.
    while (Pause(0)) {
        pollfd line{fd_, POLLIN, 0};
        // Bytes may have come at any moment of the poll, so only a return later than its
        // whole time shows that the thread waited for the processor.
        const auto pollDue = Clock::now() + std::chrono::milliseconds(kPollMs);
        const int ready = ::poll(&line, 1, kPollMs);
        NoteWake(pollDue);
        if (ready > 0) {
            // Busy before the read, so that bytes gone from the line are never in no one's hands.
            SetBusy(true);
            uint8_t buffer[4096];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got > 0) {
                const bytes chunk(buffer, buffer + got);
                bytes echo;
                {
                    std::lock_guard lock(mutex_);
                    // The echo is worked out from whether this chunk starts a new burst (nothing
                    // pending) before the chunk is appended.
                    echo = echo_.Received(chunk, pending.empty());
                }
                EchoBack(std::move(echo));
                pending.insert(pending.end(), chunk.begin(), chunk.end());
                lastByte = Clock::now();
                // Only complete frames are taken here; a partial one stays in pending for the next
                // chunk or for the silence check.
                TakeFrames(pending, false);
                // Busy stays true while a partial frame is held, so Idle reports false until it is
                // taken.
                SetBusy(!pending.empty());
                continue;
            }
            SetBusy(!pending.empty());
            // Nobody holds the other end (or the descriptor is gone): wait for a host.
            if (got == 0 || (errno != EINTR && errno != EAGAIN)) Pause(10);
        }
        // Example: a 3-byte fragment followed by 20 ms of silence is taken whole as one frame with
        // silenceAfter set, so it is logged and handled rather than held.
        if (!pending.empty() && Clock::now() - lastByte >= kFrameGap) {
            TakeFrames(pending, true);
            SetBusy(false);
        }
    }
}

// Bytes a frame takes once its first bytes are known; 0 while that cannot be told yet.
static size_t ModemFrameLength(const bytes &pending)
{
    // Needs five bytes, with 0x2B and 0xC0 at positions 1 and 2; byte 4 is the packet length, so
    // 10 gives a 14-byte frame. Anything else stays unknown (0) and is taken only once the line
    // falls silent.
    if (pending.size() < 5 || pending[1] != 0x2B || pending[2] != 0xC0) return 0;
    return size_t(pending[4]) + 4; // address and function before the packet, CRC after it
}

static size_t BootloaderFrameLength(const bytes &pending)
{
    // pending is never empty here, since TakeFrames loops only while it has bytes. A 0x3A record
    // takes its second byte plus 6, so 16 gives 22 bytes; other start bytes stay unknown.
    if (pending[0] == 0x49 || pending[0] == 0x50) return 1;
    if (pending[0] == 0x3A && pending.size() >= 2) return size_t(pending[1]) + 6;
    return 0;
}

void ModemEmulator::TakeFrames(bytes &pending, bool silenceAfter)
{
    while (!pending.empty()) {
        Trace trace;
        bool bootloader;
        {
            std::lock_guard lock(mutex_);
            trace = trace_;
            // The mode is re-read for each frame, because handling one frame can enter or leave
            // the bootloader and change how the next is cut.
            bootloader = bootloader_;
        }
        const size_t need = bootloader ? BootloaderFrameLength(pending) : ModemFrameLength(pending);
        // A complete frame of known length is taken first; an unknown or unfinished length takes
        // everything left only after silence, otherwise nothing. Example: need 14 with 20 pending
        // takes 14 and leaves 6 for the next pass.
        const size_t take = need > 0 && pending.size() >= need ? need : silenceAfter ? pending.size() : 0;
        if (take == 0) return;
        const bytes frame(pending.begin(), pending.begin() + take);
        pending.erase(pending.begin(), pending.begin() + take);
        bytes echoEnd;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(frame);
            // The burst-end echo is fetched only when this frame empties pending.
            if (pending.empty()) echoEnd = echo_.BurstEnded();
        }
        EchoBack(std::move(echoEnd)); // the host has stopped sending: before any answer
        if (trace) trace('<', frame);
        if (bootloader)
            HandleBootloader(frame);
        else
            HandleModem(frame);
    }
}

Fault ModemEmulator::NextFault()
{
    std::lock_guard lock(mutex_);
    if (fault_.kind == Fault::None) return fault_;
    // Each answer consumes one call. Example: skip 2 and count 3 give two normal answers, three
    // faulty ones, then the fault clears; count -1 never clears, and count 0 clears at once.
    if (fault_.skip > 0) {
        --fault_.skip;
        return Fault{};
    }
    if (fault_.count == 0) {
        fault_ = Fault{};
        return fault_;
    }
    const Fault fault = fault_;
    if (fault_.count > 0 && --fault_.count == 0) fault_ = Fault{};
    return fault;
}

void ModemEmulator::Deliver(bytes answer, const Fault &fault, int delayMs)
{
    Trace trace;
    int baud;
    int waitMs = delayMs;
    {
        std::lock_guard lock(mutex_);
        trace = trace_;
        baud = baud_;
        waitMs += turnaroundMs_;
    }
    // Total wait is the caller's delay plus turnaround plus, for a Delay fault, its value: 5 + 10
    // + 100 gives 115 ms.
    if (fault.kind == Fault::Delay) waitMs += fault.value;
    // A stop during the wait drops the answer; Silence waits the full time and then sends nothing,
    // so nothing reaches sent_ either.
    if (!Pause(waitMs) || fault.kind == Fault::Silence) return;
    if (fault.kind == Fault::RawAnswer) answer = fault.data;
    if (fault.kind == Fault::TrailingBytes) answer.insert(answer.end(), fault.data.begin(), fault.data.end());
    {
        std::lock_guard lock(mutex_);
        // sent_ records the answer whole, after the fault's rewriting, even when it goes out in
        // two bursts.
        sent_.push_back(answer);
    }
    if (trace) trace('>', answer);
    if (fault.kind != Fault::TwoBursts) {
        Send(answer, baud);
        return;
    }
    // Example: a 10-byte answer with split 0 goes out as 5 and 5; split 20 is clamped to 10,
    // leaving an empty second burst.
    const size_t split = fault.split > 0 ? std::min(size_t(fault.split), answer.size()) : answer.size() / 2;
    Send(bytes(answer.begin(), answer.begin() + split), baud);
    if (Pause(fault.value > 0 ? fault.value : kDefaultBurstGapMs))
        Send(bytes(answer.begin() + split, answer.end()), baud);
}

void ModemEmulator::Send(const bytes &data, int baud, bool answer)
{
    // Whole writes are serialised, so an echo cannot land between the bytes of an answer.
    std::lock_guard lock(writeMutex_);
    const auto start = Clock::now();
    // Ten bit times per byte in microseconds: 9600 baud gives 1041 µs after integer division; baud
    // 0 turns pacing off.
    const auto byteTime = std::chrono::microseconds(baud > 0 ? 10'000'000 / baud : 0);
    size_t done = 0;
    while (done < data.size()) {
        // Paced: each byte leaves when a UART would have finished shifting it out.
        if (baud > 0) {
            // Each byte sleeps until an absolute time measured from start, so a slow write does
            // not push later bytes further back.
            std::this_thread::sleep_until(start + byteTime * (done + 1));
            NoteWake(start + byteTime * (done + 1));
        }
        const size_t chunk = baud > 0 ? 1 : data.size() - done;
        const ssize_t written = ::write(fd_, data.data() + done, chunk);
        // An interrupted write retries the same chunk; a partial write advances done by what went
        // out.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return; // the line is gone; the host will see silence
        done += size_t(written);
    }
    if (!answer) return;
    const std::lock_guard stateLock(mutex_);
    lastAnswerAt_ = Clock::now();
}

bool ModemEmulator::Pause(int ms)
{
    std::unique_lock lock(mutex_);
    // A zero or negative wait only reports whether to carry on.
    if (ms <= 0) return !stop_;
    const auto due = Clock::now() + std::chrono::milliseconds(ms);
    // The predicate covers spurious wake-ups and a stop set before the wait began; true means
    // stopping.
    if (stopping_.wait_until(lock, due, [this] { return stop_; })) return false;
    // Time past due counts as a stall: a 10 ms pause returning after 14 ms records 4 ms if that is
    // the longest so far.
    longestStall_ = std::max(longestStall_, Clock::now() - due);
    return true;
}

} // namespace emu
