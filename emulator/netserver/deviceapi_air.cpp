// A frame from the air, checked as the servers' uplink handlers do: v4's uplink/join.rs (device,
// keys, MIC with nwkKey, then the DevNonce against the ones stored for the join EUI) and
// uplink/data.rs (the device session found by DevAddr and MIC), and v3's network server
// (uplink/join/join.go, storage.ValidateDevNonce, storage.GetDeviceSessionForPHYPayload).
#include <cstdio>

#include "emulator/air/hextext.h"
#include "emulator/air/loracrypto.h"
#include "emulator/air/loraframes.h"
#include "emulator/netserver/deviceapi.h"

namespace emu {

namespace {

bool IsAesKey(const bytes &key)
{
    return key.size() == 16;
}

std::string DevAddrHex(uint32_t devAddr)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", devAddr);
    return text;
}

// The 32-bit frame counter the 16 bits on the air stand for, given the next one expected.
uint32_t FullFCnt(uint64_t expected, uint16_t heard)
{
    uint32_t full = (uint32_t(expected) & 0xFFFF0000u) | heard;
    if (full < expected) full += 0x10000u;
    return full;
}

} // namespace

AirVerdict DeviceApi::Hear(const bytes &phyPayload)
{
    AirVerdict verdict;
    if (const std::optional<air::JoinRequestFields> join = air::ReadJoinRequest(phyPayload)) {
        EmuDevice *device = Find(air::HexText(join->devEui));
        // Without keys v4 asks a join server and v3's join server finds none: nothing to publish.
        if (!device || !device->keys) return verdict;
        verdict.device = *device;
        verdict.joinEui = air::HexText(join->joinEui);
        verdict.devNonce = join->devNonce;
        const bytes nwkKey = air::HexBytes(device->keys->nwkKey);
        const bool micValid = IsAesKey(nwkKey) && air::JoinRequestMicValid(phyPayload, nwkKey);
        const bool nonceUsed = device->devNonces.contains({verdict.joinEui, join->devNonce});
        // v4 checks the MIC first; v3's network server the DevNonce, before its join server
        // sees the MIC.
        if (V4() ? !micValid : !nonceUsed && !micValid) {
            verdict.kind = AirVerdict::JoinMicInvalid;
            return verdict;
        }
        if (nonceUsed) {
            verdict.kind = AirVerdict::DevNonceUsed;
            return verdict;
        }
        device->devNonces.insert({verdict.joinEui, join->devNonce});
        // A NetID 000000 address, numbered rather than drawn at random so that runs repeat.
        verdict.devAddr = DevAddrHex(0x01000000u + ++joins);
        verdict.kind = AirVerdict::Joined;
        return verdict;
    }
    const std::optional<air::DataUplinkFields> uplink = air::ReadDataUplink(phyPayload);
    if (!uplink) return verdict;
    const std::string devAddr = DevAddrHex(uplink->devAddr);
    for (EmuDevice &device : devices) {
        if (!device.activation || Lower(device.activation->devAddr) != devAddr) continue;
        verdict.device = device;
        verdict.devAddr = devAddr;
        verdict.fCnt = FullFCnt(device.activation->fCntUp, uplink->fCnt);
        const bytes fNwkSIntKey = air::HexBytes(device.activation->fNwkSIntKey);
        if (!IsAesKey(fNwkSIntKey) || !air::DataMicValid(phyPayload, uplink->devAddr, verdict.fCnt, fNwkSIntKey)) {
            verdict.kind = AirVerdict::UplinkMicInvalid;
            return verdict;
        }
        device.activation->fCntUp = verdict.fCnt + 1;
        const bytes appSKey = air::HexBytes(device.activation->appSKey);
        verdict.fPort = uplink->fPort.value_or(0);
        if (IsAesKey(appSKey))
            verdict.data = air::FrmPayloadCipher(appSKey, uplink->devAddr, verdict.fCnt, true, uplink->frmPayload);
        verdict.kind = AirVerdict::Uplink;
        return verdict;
    }
    return verdict;
}

} // namespace emu
