#pragma once

#include <cstdint>
#include <optional>

#include "link/bytes.h"

namespace air {

// LoRaWAN 1.0.x frames as they go over the air. EUIs are given and returned most significant
// byte first (as typed and registered); on the air they go least significant byte first.

bytes JoinRequest(const bytes &joinEui, const bytes &devEui, uint16_t devNonce, const bytes &rootKey);

// An unconfirmed data uplink without FOpts; FRMPayload encrypted with appSKey, MIC with nwkSKey.
bytes UnconfirmedUplink(uint32_t devAddr, uint32_t fCnt, uint8_t fPort, const bytes &payload, const bytes &nwkSKey,
                        const bytes &appSKey);

struct JoinRequestFields {
    bytes joinEui;
    bytes devEui;
    uint16_t devNonce = 0;
};
// A join request's fields, or nothing for any other frame or a length that is not 23 bytes.
std::optional<JoinRequestFields> ReadJoinRequest(const bytes &phyPayload);
bool JoinRequestMicValid(const bytes &phyPayload, const bytes &rootKey);

struct DataUplinkFields {
    bool confirmed = false;
    uint32_t devAddr = 0;
    uint16_t fCnt = 0; // the 16 bits that go over the air
    std::optional<uint8_t> fPort;
    bytes frmPayload; // as sent, still encrypted
};
// A data uplink's fields, or nothing for any other frame or one too short for its header.
std::optional<DataUplinkFields> ReadDataUplink(const bytes &phyPayload);
// fCnt: the whole 32-bit counter the server has reconstructed for the frame.
bool DataMicValid(const bytes &phyPayload, uint32_t devAddr, uint32_t fCnt, const bytes &nwkSKey);

} // namespace air
