// The LoRaWAN 1.0.x cryptography, through OpenSSL's AES and CMAC.
#include "emulator/air/loracrypto.h"

#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>
#include <stdexcept>

namespace air {

namespace {

constexpr size_t kBlock = 16;

// AesCmac and AesEncryptBlock check the key first, so a wrong length throws std::invalid_argument
// before OpenSSL is called.
void RequireKey(const bytes &key)
{
    if (key.size() != kBlock) throw std::invalid_argument("an AES-128 key has 16 bytes");
}

bytes AesEncryptBlock(const bytes &key, const bytes &block)
{
    RequireKey(key);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Two blocks of room, since an update may write up to the input plus one block; with padding
    // off exactly 16 are kept.
    bytes out(kBlock + kBlock);
    int written = 0;
    // ECB with no IV over one block is the bare AES encryption that the keystream needs.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_EncryptUpdate(context.get(), out.data(), &written, block.data(), int(kBlock)) != 1)
        throw std::runtime_error("AES failed");
    out.resize(kBlock);
    return out;
}

// The A and B blocks of a data frame: 0x01 or 0x49, four zeros, direction, DevAddr, FCnt (both
// little-endian), a zero, and the last byte (the block's counter or the message length).
bytes FrameBlock(uint8_t first, uint32_t devAddr, uint32_t fCnt, bool uplink, uint8_t last)
{
    bytes block(kBlock, 0);
    block[0] = first;
    // Direction byte: 0 for uplink, 1 for downlink.
    block[5] = uplink ? 0 : 1;
    for (int i = 0; i < 4; ++i) {
        block[6 + i] = uint8_t(devAddr >> (8 * i));
        block[10 + i] = uint8_t(fCnt >> (8 * i));
    }
    block[15] = last;
    return block;
}

} // namespace

bytes AesCmac(const bytes &key, const bytes &message)
{
    RequireKey(key);
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr), EVP_MAC_free);
    if (!mac) throw std::runtime_error("OpenSSL has no CMAC");
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(EVP_MAC_CTX_new(mac.get()), EVP_MAC_CTX_free);
    // A writable buffer, because OSSL_PARAM_construct_utf8_string takes a non-const char pointer.
    char cipher[] = "AES-128-CBC";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cipher", cipher, 0), OSSL_PARAM_construct_end()};
    bytes tag(kBlock);
    size_t length = 0;
    if (!context || EVP_MAC_init(context.get(), key.data(), key.size(), params) != 1 ||
        EVP_MAC_update(context.get(), message.data(), message.size()) != 1 ||
        EVP_MAC_final(context.get(), tag.data(), &length, tag.size()) != 1)
        throw std::runtime_error("CMAC failed");
    tag.resize(length);
    return tag;
}

bytes JoinRequestMic(const bytes &rootKey, const bytes &mhdrToDevNonce)
{
    const bytes tag = AesCmac(rootKey, mhdrToDevNonce);
    // The MIC is the first four bytes of the 16-byte CMAC.
    return bytes(tag.begin(), tag.begin() + 4);
}

bytes DataMic(const bytes &networkSessionKey, uint32_t devAddr, uint32_t fCnt, bool uplink, const bytes &frame)
{
    // The last byte of this block is the frame length, cast to one byte.
    bytes message = FrameBlock(0x49, devAddr, fCnt, uplink, uint8_t(frame.size()));
    message.insert(message.end(), frame.begin(), frame.end());
    const bytes tag = AesCmac(networkSessionKey, message);
    return bytes(tag.begin(), tag.begin() + 4);
}

bytes FrmPayloadCipher(const bytes &key, uint32_t devAddr, uint32_t fCnt, bool uplink, const bytes &payload)
{
    bytes out = payload;
    for (size_t start = 0; start < out.size(); start += kBlock) {
        // Counter blocks start at 1: a 20-byte payload uses blocks 1 and 2, the second covering 4
        // bytes. Because the payload is XORed with the keystream, encrypting and decrypting are
        // the same call, and an empty payload makes no AES call.
        const bytes stream = AesEncryptBlock(key, FrameBlock(0x01, devAddr, fCnt, uplink, uint8_t(start / kBlock + 1)));
        for (size_t i = start; i < out.size() && i < start + kBlock; ++i) out[i] ^= stream[i - start];
    }
    return out;
}

} // namespace air
