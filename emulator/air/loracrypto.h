#pragma once

#include <cstdint>

#include "link/bytes.h"

namespace air {

// AES-128-CMAC (RFC 4493) of message under a 16-byte key.
bytes AesCmac(const bytes &key, const bytes &message);

// The first four bytes of the CMAC over a join request's MHDR | JoinEUI | DevEUI | DevNonce.
bytes JoinRequestMic(const bytes &rootKey, const bytes &mhdrToDevNonce);

// LoRaWAN 1.0.x data frame MIC: the CMAC over the B0 block and the frame up to its MIC.
bytes DataMic(const bytes &networkSessionKey, uint32_t devAddr, uint32_t fCnt, bool uplink, const bytes &frame);

// FRMPayload en- and decryption (the same XOR with the AES blocks A1, A2, ...).
bytes FrmPayloadCipher(const bytes &key, uint32_t devAddr, uint32_t fCnt, bool uplink, const bytes &payload);

} // namespace air
