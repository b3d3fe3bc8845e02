#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emulator/lineecho.h"
#include "emulator/modemradio.h"
#include "link/bytes.h"

namespace emu {

// A request that stops short is dropped after this much silence (the host writes whole frames).
constexpr std::chrono::milliseconds kFrameGap{20};

// A deliberate misbehaviour of the next answers. Where a field's default (0) would make no
// sense, the kind picks the value noted beside it.
struct Fault {
    enum Kind {
        None,
        Silence,       // no answer at all
        Delay,         // answer after `value` ms more than usual
        TwoBursts,     // `split` bytes (0: half), a gap of `value` ms (0: 40), then the rest
        WrongAddress,  // tunnel address `value` (0: own address + 1)
        WrongFunction, // function byte `value` (0: 0xAB, an exception answer)
        WrongCrc,      // CRC as sent XORed with `value` (0: 0xFFFF); 0xFF00 spoils only the high byte
        WrongLength,   // packet Length byte plus `value` (0: 1)
        WrongSum,      // packet sum plus `value` (0: 1)
        DeviceError,   // status answer with the signed status `value` instead of the real answer
        TrailingBytes, // `data` sent right after the answer (CR LF, 00 + junk, ...)
        ShortPayload,  // data answer short of `value` payload bytes (0: 1), Length and sum kept right
        ExtraPayload,  // data answer with `value` extra zero payload bytes (0: 1)
        RawAnswer,     // exactly `data` instead of the answer (any frame, or a bootloader text)
    } kind = None;
    int value = 0;
    int split = 0;
    int skip = 0;   // answers given normally before the fault starts
    int count = -1; // answers the fault spoils, -1: all
    bytes data;
};
// Silence, Delay, TwoBursts, TrailingBytes and RawAnswer also act on bootloader answers;
// the kinds that spoil a tunnel frame or a packet leave bootloader answers alone.

// The modem's side of the RS-485 line, serving one file descriptor (a pty master).
// Every public function is thread-safe.
class ModemEmulator {
public:
    // direction: '<' for bytes received from the host, '>' for bytes sent to it.
    using Trace = std::function<void(char direction, const bytes &data)>;

    explicit ModemEmulator(int fd); // does not own fd
    ~ModemEmulator();               // stops serving
    ModemEmulator(const ModemEmulator &) = delete;
    ModemEmulator &operator=(const ModemEmulator &) = delete;

    void Start();
    void Stop();
    void SetTrace(Trace trace); // called on the serving thread; set it before Start

    // Sets both the current (item 69, the one answered to) and the permanent (item 203) address.
    void SetModbusAddress(uint8_t address);
    uint8_t ModbusAddress() const; // the address answered to now

    // Item memory. SetItem stores like a host write: a fixed-size item takes a prefix of at most
    // its size (throws std::invalid_argument otherwise or for an unknown item); items 1, 2 and 4
    // take any length. Item returns an empty value for an unknown item.
    void SetItem(uint8_t item, const bytes &value);
    bytes Item(uint8_t item) const;
    void SetAboutText(const std::string &text); // item 4

    void SetFault(const Fault &fault); // replaces the active fault
    void ClearFaults();

    void SetBaudPacing(int baud);  // 0: off (default); else each sent byte takes 10 bits at baud
    void SetTurnaroundMs(int ms);  // think time before every answer (default 0)
    void SendUnsolicited(const bytes &data);
    // The line hands back what the host sends, as a two-wire adapter does, in normal and in
    // boot mode. The echo is neither traced nor among SentFrames.
    void SetEcho(EchoKind kind);

    // Each start (a restart command, or leaving the bootloader) hands the frame the modem sends
    // on the air to transmit, called on the serving thread; without it nothing goes on the air.
    using Transmit = std::function<void(const bytes &phyPayload)>;
    void SetAir(Transmit transmit, JoinKey key = JoinKey::Nwk);
    void SetNextDevNonce(uint16_t devNonce); // the DevNonce of the next join request (first: 1)

    bool InBootloader() const;
    void EnterBootloader(); // as the boot-mode command (AA 55 written to item 72) does
    void SetBootloaderVersion(const std::string &text); // answer to 0x49, default "BL v2.1"
    void SetRowProgrammingMs(int ms);                   // extra time before each row's answer
    // Firmware that rewrites its settings area: a completed download (the end-of-file record
    // taken) puts every item back to its factory value; the about text stays. Off by default.
    void SetFactoryResetOnDownload(bool on);
    // The firmware of the next completed download refuses writes of item, as firmware that no
    // longer takes a setting does (status -8).
    void RefuseAfterDownload(uint8_t item);

    std::vector<bytes> ReceivedFrames() const; // each request as taken from the line, also ignored ones
    std::vector<bytes> SentFrames() const;     // each answer or unsolicited push, whole
    // Nothing taken from the line is still on its way back: no request bytes held, no answer
    // being thought over or written. Bytes still in the line's queue are not taken yet.
    bool Idle() const;
    std::vector<bytes> BootRows() const;       // record frames (3A ...) the bootloader accepted
    int RestartCount() const;                  // restarts by command or by leaving the bootloader
    void ClearLog();                           // empties the three lists above

    // The longest time the serving thread woke later than it asked to (the machine did not
    // schedule it) since Start or ClearStalls: a late answer then says nothing about the host.
    std::chrono::milliseconds LongestStall() const;
    void ClearStalls();
    // When the last answer (or push) was wholly written: how late it came shows a stall that
    // fell where the thread could not time itself (between a request's arrival and its wake-up).
    std::chrono::steady_clock::time_point LastAnswerAt() const;

    // What the bootloader has programmed since it was last entered, byte by byte at its address:
    // data records placed by the latest extended segment (02) or linear (04) address record.
    std::map<uint32_t, uint8_t> BootImage() const;

private:
    // What the device makes of a request before it is framed.
    struct Reply {
        int8_t status = 0;
        bool data = false; // a data answer rather than a status answer
        uint8_t item = 0;
        uint8_t count = 0;
        bytes payload;

        static Reply Status(int8_t status)
        {
            Reply reply;
            reply.status = status;
            return reply;
        }
    };

    void Serve();
    void TakeFrames(bytes &pending, bool silenceAfter);
    void HandleModem(const bytes &frame);
    void HandleBootloader(const bytes &frame);
    Reply AnswerPacket(const bytes &packet);
    Reply ReadItems(uint8_t item, uint8_t count) const;
    Reply WriteItem(uint8_t item, uint8_t count, const bytes &data);
    static bytes Packet(Reply reply, const Fault &fault);
    bytes BootloaderText(const bytes &frame, int &delayMs);
    void BeginBootloader(); // with mutex_ held
    void Program(const bytes &record);
    void Restart();
    void StartNewFirmware(); // with mutex_ held, after the end-of-file record
    Fault NextFault();
    void Deliver(bytes answer, const Fault &fault, int delayMs);
    void Send(const bytes &data, int baud, bool answer = true); // an echo is no answer
    bool Pause(int ms); // false when stopping
    void NoteWake(std::chrono::steady_clock::time_point due); // a wake-up asked for at due
    void SetBusy(bool busy);
    void EchoBack(bytes echo); // written at once, paced as the host's own bytes went out

    const int fd_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_;
    std::condition_variable stopping_;
    bool stop_ = false;
    std::thread thread_;
    Trace trace_;

    std::map<uint8_t, bytes> items_;
    Fault fault_;
    int baud_ = 0;
    int turnaroundMs_ = 0;
    LineEcho echo_;
    Transmit air_;
    ModemRadio radio_;
    bool bootloader_ = false;
    bool bootStarted_ = false;
    std::string bootVersion_ = "BL v2.1";
    int rowProgrammingMs_ = 0;
    bool factoryResetOnDownload_ = false;
    std::optional<uint8_t> refuseAfterDownload_;
    std::optional<uint8_t> refused_; // the item the running firmware refuses
    std::map<uint32_t, uint8_t> bootImage_;
    uint32_t bootBase_ = 0;      // set by the address records
    bool bootSegmented_ = false; // the base came from an extended segment address record

    std::vector<bytes> received_;
    std::vector<bytes> sent_;
    std::vector<bytes> bootRows_;
    bool busy_ = false;
    int restarts_ = 0;
    std::chrono::steady_clock::duration longestStall_{};
    std::chrono::steady_clock::time_point lastAnswerAt_{};
};

} // namespace emu
