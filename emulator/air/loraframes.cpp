/*
 * Builds and parses LoRaWAN 1.0.x PHYPayloads. JoinRequest and UnconfirmedUplink lay the fields
 * out in over-the-air order, then append a four-byte MIC from the crypto functions.
 * ReadJoinRequest and ReadDataUplink undo the same layout. The two MIC checks run the matching
 * reader first, then recompute the MIC over everything but the last four bytes and compare.
 * Builders and readers share only the MHDR and size constants, which keeps both sides in step.
 */
#include "emulator/air/loraframes.h"

#include <algorithm>

#include "emulator/air/loracrypto.h"

namespace air {

namespace {

// MHDR: MType in the top three bits, major version 0 (LoRaWAN R1) in the lowest two.
constexpr uint8_t kJoinRequest = 0x00;
// MType sits in the top three bits: 010 gives 0x40 and 100 gives 0x80.
constexpr uint8_t kUnconfirmedDataUp = 0x40;
constexpr uint8_t kConfirmedDataUp = 0x80;
constexpr size_t kMic = 4;
// 23 bytes: MHDR 1, JoinEUI 8, DevEUI 8, DevNonce 2, MIC 4.
constexpr size_t kJoinRequestSize = 1 + 8 + 8 + 2 + kMic;
// 8 bytes in all; FOpts, if any, come next and then the optional FPort.
constexpr size_t kDataHeader = 1 + 4 + 1 + 2; // MHDR, DevAddr, FCtrl, FCnt

// EUIs are given most significant byte first and written reversed, so 70 B3 ... 12 34 goes out as
// 34 12 ... B3 70.
void PutReversed(bytes &out, const bytes &eui)
{
    out.insert(out.end(), eui.rbegin(), eui.rend());
}

// Only the low size bytes are written, least significant first: devNonce 0x0102 with size 2
// becomes 02 01, and a 32-bit fCnt with size 2 keeps its low 16 bits.
void PutLittleEndian(bytes &out, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// No bounds check: the caller must already know that at + size is within data.
uint32_t LittleEndianAt(const bytes &data, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint32_t(data[at + i]) << (8 * i);
    return value;
}

// Needs at least kMic bytes; both MIC checks only get here after a reader has accepted the length.
bytes WithoutMic(const bytes &phyPayload)
{
    return bytes(phyPayload.begin(), phyPayload.end() - kMic);
}

bytes MicOf(const bytes &phyPayload)
{
    return bytes(phyPayload.end() - kMic, phyPayload.end());
}

} // namespace

bytes JoinRequest(const bytes &joinEui, const bytes &devEui, uint16_t devNonce, const bytes &rootKey)
{
    // MHDR 0x00 is a join request, major version 0.
    bytes frame{kJoinRequest};
    PutReversed(frame, joinEui);
    PutReversed(frame, devEui);
    PutLittleEndian(frame, devNonce, 2);
    // The MIC covers the 19 bytes built so far, so the frame ends at 23 bytes when both EUIs are 8
    // bytes.
    const bytes mic = JoinRequestMic(rootKey, frame);
    frame.insert(frame.end(), mic.begin(), mic.end());
    return frame;
}

bytes UnconfirmedUplink(uint32_t devAddr, uint32_t fCnt, uint8_t fPort, const bytes &payload, const bytes &nwkSKey,
                        const bytes &appSKey)
{
    bytes frame{kUnconfirmedDataUp};
    PutLittleEndian(frame, devAddr, 4);
    // FOptsLen 0 in the low nibble puts FPort right after FCnt, at offset 8.
    frame.push_back(0x00); // FCtrl: no ADR, no FOpts
    // Only the low 16 bits of fCnt go into the frame, but the cipher and the MIC below use the
    // full 32-bit value.
    PutLittleEndian(frame, fCnt, 2);
    frame.push_back(fPort);
    const bytes encrypted = FrmPayloadCipher(appSKey, devAddr, fCnt, true, payload);
    frame.insert(frame.end(), encrypted.begin(), encrypted.end());
    // The MIC is computed over MHDR through the encrypted FRMPayload, which is everything appended
    // so far.
    const bytes mic = DataMic(nwkSKey, devAddr, fCnt, true, frame);
    frame.insert(frame.end(), mic.begin(), mic.end());
    return frame;
}

std::optional<JoinRequestFields> ReadJoinRequest(const bytes &phyPayload)
{
    if (phyPayload.size() != kJoinRequestSize || phyPayload[0] != kJoinRequest) return std::nullopt;
    JoinRequestFields fields;
    // rend()-9 up to rend()-1 walks indices 8 down to 1, so the JoinEUI comes back most
    // significant byte first; the DevEUI range walks indices 16 down to 9.
    fields.joinEui.assign(phyPayload.rend() - 9, phyPayload.rend() - 1);
    fields.devEui.assign(phyPayload.rend() - 17, phyPayload.rend() - 9);
    // DevNonce sits at offsets 17 and 18, low byte first.
    fields.devNonce = uint16_t(LittleEndianAt(phyPayload, 17, 2));
    return fields;
}

bool JoinRequestMicValid(const bytes &phyPayload, const bytes &rootKey)
{
    // The && runs ReadJoinRequest first, so WithoutMic and MicOf only ever see a 23-byte frame.
    return ReadJoinRequest(phyPayload) && JoinRequestMic(rootKey, WithoutMic(phyPayload)) == MicOf(phyPayload);
}

std::optional<DataUplinkFields> ReadDataUplink(const bytes &phyPayload)
{
    // At least the 8-byte header plus the MIC, i.e. 12 bytes.
    if (phyPayload.size() < kDataHeader + kMic) return std::nullopt;
    const uint8_t mhdr = phyPayload[0];
    if (mhdr != kUnconfirmedDataUp && mhdr != kConfirmedDataUp) return std::nullopt;
    // The FCtrl low nibble is FOptsLen, 0 to 15.
    const size_t fOptsLength = phyPayload[5] & 0x0F;
    const size_t portAt = kDataHeader + fOptsLength;
    // Refuses a frame whose FOpts would run into the MIC.
    if (portAt + kMic > phyPayload.size()) return std::nullopt;
    DataUplinkFields fields;
    fields.confirmed = mhdr == kConfirmedDataUp;
    fields.devAddr = LittleEndianAt(phyPayload, 1, 4);
    fields.fCnt = uint16_t(LittleEndianAt(phyPayload, 6, 2));
    // When header and FOpts end exactly where the MIC starts, fPort stays empty. A 12-byte frame
    // with FOptsLen 0 has no port; a 13-byte one has a port and an empty payload.
    if (portAt + kMic < phyPayload.size()) {
        fields.fPort = phyPayload[portAt];
        fields.frmPayload.assign(phyPayload.begin() + long(portAt) + 1, phyPayload.end() - kMic);
    }
    return fields;
}

bool DataMicValid(const bytes &phyPayload, uint32_t devAddr, uint32_t fCnt, const bytes &nwkSKey)
{
    // The MIC uses the 32-bit counter the caller passes, not the 16 bits in the frame, and always
    // the uplink direction; confirmed uplinks pass the reader check as well.
    return ReadDataUplink(phyPayload) && DataMic(nwkSKey, devAddr, fCnt, true, WithoutMic(phyPayload)) == MicOf(phyPayload);
}

} // namespace air
