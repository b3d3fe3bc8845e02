// The modem's side of the MODBUS tunnel and the packet protocol: which requests it answers,
// what it answers, and how a fault spoils the answer on its way out.
#include <algorithm>
#include <numeric>

#include "emulator/crc16.h"
#include "emulator/itemmap.h"
#include "emulator/modememulator.h"

namespace emu {

// MODBUS function 0x2B carries the packet protocol through the tunnel, and answers use it too.
constexpr uint8_t kFunction = 0x2B;
constexpr uint8_t kExceptionFunction = 0xAB; // kFunction with the exception bit
constexpr uint8_t kIllegalFunction = 0x01;
constexpr uint8_t kHeader = 0xC0;
constexpr uint8_t kReadCommand = 4;
constexpr uint8_t kWriteCommand = 5;
constexpr uint8_t kStatusCommand = 6;
constexpr size_t kMaxPayload = 249;

// These go out as the status byte of a status packet.
constexpr int8_t kProtocolError = -5;
constexpr int8_t kIntegrityFailed = -4;
constexpr int8_t kBadAddress = -9;
constexpr int8_t kInvalidArgument = -8;
constexpr int8_t kNoMemory = -7;

static const bytes kRestartCommand = {0x55, 0xAA};
static const bytes kBootModeCommand = {0xAA, 0x55};

// An 8-bit sum: the unsigned total is cut to its low byte, so 0xC0 + 0x50 gives 0x10.
static uint8_t Sum(bytes::const_iterator begin, bytes::const_iterator end)
{
    return uint8_t(std::accumulate(begin, end, 0u));
}

// A fault's amount, or the kind's own amount when none was given.
static int Amount(const Fault &fault, int otherwise) { return fault.value != 0 ? fault.value : otherwise; }

static bytes Tunnel(uint8_t address, uint8_t function, const bytes &body, const Fault &fault)
{
    // The faults apply in order (address, function, then CRC); because the CRC is computed after
    // them, a wrong address or function still arrives with a matching CRC.
    if (fault.kind == Fault::WrongAddress) address = uint8_t(Amount(fault, address + 1));
    if (fault.kind == Fault::WrongFunction) function = uint8_t(Amount(fault, kExceptionFunction));
    bytes frame = {address, function};
    frame.insert(frame.end(), body.begin(), body.end());
    uint16_t crc = Crc16(frame);
    // With no amount given, XOR with 0xFFFF flips every CRC bit.
    if (fault.kind == Fault::WrongCrc) crc ^= uint16_t(Amount(fault, 0xFFFF));
    // The CRC goes low byte first, as MODBUS sends it.
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
    return frame;
}

bytes ModemEmulator::Packet(Reply reply, const Fault &fault)
{
    // DeviceError replaces any answer with a status packet carrying the fault's value.
    if (fault.kind == Fault::DeviceError) reply = Reply::Status(int8_t(fault.value));
    bytes packet;
    if (reply.data) {
        bytes &payload = reply.payload;
        if (fault.kind == Fault::ShortPayload)
            payload.resize(payload.size() - std::min(payload.size(), size_t(Amount(fault, 1))));
        if (fault.kind == Fault::ExtraPayload) payload.resize(payload.size() + size_t(Amount(fault, 1)), 0);
        // The length byte counts the whole packet: 5 header bytes, the payload and the sum, so a
        // 2-byte payload gives 8. A status packet is 4 + 1 = 5.
        packet = {kHeader, kReadCommand, uint8_t(payload.size() + 6), reply.item, reply.count};
        packet.insert(packet.end(), payload.begin(), payload.end());
    } else {
        packet = {kHeader, kStatusCommand, 5, uint8_t(reply.status)};
    }
    // Because the length is taken after ShortPayload or ExtraPayload resize the payload, those two
    // faults keep it consistent; only WrongLength breaks it.
    if (fault.kind == Fault::WrongLength) packet[2] = uint8_t(packet[2] + Amount(fault, 1));
    // The sum is taken after WrongLength, so it matches the altered length byte.
    packet.push_back(Sum(packet.begin(), packet.end()));
    if (fault.kind == Fault::WrongSum) packet.back() = uint8_t(packet.back() + Amount(fault, 1));
    return packet;
}

void ModemEmulator::HandleModem(const bytes &frame)
{
    uint8_t address;
    Reply reply;
    bool knownFunction;
    {
        std::lock_guard lock(mutex_);
        // The current address item is used, not the permanent one; it changes only on Restart.
        address = items_.at(kCurrentAddressItem).at(0);
        // A frame for another slave, or one spoilt on the line, gets no answer at all.
        if (frame.size() < 4 || frame[0] != address) return;
        const uint16_t crc = Crc16(bytes(frame.begin(), frame.end() - 2));
        // The frame's CRC is compared low byte, then high byte.
        if (frame[frame.size() - 2] != (crc & 0xFF) || frame.back() != (crc >> 8)) return;
        knownFunction = frame[1] == kFunction;
        if (knownFunction) reply = AnswerPacket(bytes(frame.begin() + 2, frame.end() - 2));
    }
    // The fault is drawn after the lock is released and applies to exception answers as well.
    const Fault fault = NextFault();
    if (knownFunction)
        Deliver(Tunnel(address, kFunction, Packet(reply, fault), fault), fault, 0);
    else
        Deliver(Tunnel(address, uint8_t(frame[1] | 0x80), {kIllegalFunction}, fault), fault, 0);
}

ModemEmulator::Reply ModemEmulator::AnswerPacket(const bytes &packet)
{
    // The packet must be at least 6 bytes (header, command, length, item, count, sum), and its
    // length byte must equal its real size.
    if (packet.size() < 6 || packet[0] != kHeader || packet[2] != packet.size()) return Reply::Status(kProtocolError);
    if (Sum(packet.begin(), packet.end() - 1) != packet.back()) return Reply::Status(kIntegrityFailed);
    const uint8_t item = packet[3];
    const uint8_t count = packet[4];
    if (packet[1] == kReadCommand) return ReadItems(item, count);
    // The data to write lies between the count byte and the sum.
    if (packet[1] == kWriteCommand) return WriteItem(item, count, bytes(packet.begin() + 5, packet.end() - 1));
    return Reply::Status(kProtocolError);
}

ModemEmulator::Reply ModemEmulator::ReadItems(uint8_t item, uint8_t count) const
{
    if (count == 0) return Reply::Status(kInvalidArgument);
    Reply reply;
    reply.data = true;
    reply.item = item;
    reply.count = count;
    // An int counter lets a range past 255 fail rather than wrap: item 250 with count 10 reaches
    // 256 and gets kBadAddress, as does any range with a missing item such as 72.
    for (int number = item; number < item + count; ++number) {
        const auto found = number < 256 ? items_.find(uint8_t(number)) : items_.end();
        if (found == items_.end()) return Reply::Status(kBadAddress);
        reply.payload.insert(reply.payload.end(), found->second.begin(), found->second.end());
    }
    // The limit applies to the joined payload: items 206 to 209 give 256 bytes and get kNoMemory.
    if (reply.payload.size() > kMaxPayload) return Reply::Status(kNoMemory);
    return reply;
}

ModemEmulator::Reply ModemEmulator::WriteItem(uint8_t item, uint8_t count, const bytes &data)
{
    // Only one item per write.
    if (count != 1) return Reply::Status(kInvalidArgument);
    if (item == kCommandItem) {
        // Restart or boot mode takes effect before the status is sent, and the answer still goes
        // out normally.
        if (data == kRestartCommand)
            Restart();
        else if (data == kBootModeCommand)
            BeginBootloader();
        else
            return Reply::Status(kInvalidArgument);
        return Reply::Status(0);
    }
    // An item held in refused_ answers kInvalidArgument without being stored.
    if (refused_ == item) return Reply::Status(kInvalidArgument);
    // StoreItem fails for an unknown item and for a value too long, and both give kBadAddress.
    return Reply::Status(StoreItem(items_, item, data) ? int8_t(0) : kBadAddress);
}

void ModemEmulator::Restart()
{
    // The permanent settings take effect: from now on the modem answers its stored address.
    items_[kCurrentAddressItem] = items_.at(kPermanentAddressItem);
    // The permanent scripts item is copied into the current one as well.
    items_[kCurrentScriptsItem] = items_.at(kPermanentScriptsItem);
    bootloader_ = false;
    bootStarted_ = false;
    ++restarts_;
    // A radio frame is produced on a restart only when an air callback has been set.
    if (air_)
        if (const std::optional<bytes> frame = radio_.StartFrame(items_)) air_(*frame);
}

} // namespace emu
