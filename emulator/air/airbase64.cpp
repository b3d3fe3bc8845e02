/*
 * Encodes bytes three at a time into four characters of the 64-symbol alphabet, padding a short
 * last group with '='. Decodes only text made of whole four-character groups.
 */
#include "emulator/air/airbase64.h"

namespace air {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c)
{
    for (int i = 0; i < 64; ++i)
        if (kAlphabet[i] == c) return i;
    return -1;
}

} // namespace

std::string Base64(const bytes &data)
{
    std::string text;
    for (size_t i = 0; i < data.size(); i += 3) {
        // Up to three bytes are packed into 24 bits, with missing ones as zero: a lone 0x4D gives
        // 0x4D0000, emitted as "TQ==".
        const unsigned group = unsigned(data[i]) << 16 | (i + 1 < data.size() ? unsigned(data[i + 1]) << 8 : 0) |
                               (i + 2 < data.size() ? data[i + 2] : 0);
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += i + 1 < data.size() ? kAlphabet[group >> 6 & 63] : '=';
        text += i + 2 < data.size() ? kAlphabet[group & 63] : '=';
    }
    return text;
}

std::optional<bytes> FromBase64(const std::string &text)
{
    if (text.size() % 4 != 0) return std::nullopt;
    bytes data;
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        // '=' may stand only at the end of the last group; anywhere else SextetOf rejects it. A
        // '=' in third place followed by a symbol is refused here.
        if (padding == 1 && text[i + 2] == '=') return std::nullopt;
        unsigned group = 0;
        for (int j = 0; j < 4; ++j) {
            const int sextet = j >= 4 - padding ? 0 : SextetOf(text[i + j]);
            if (sextet < 0) return std::nullopt;
            group = group << 6 | unsigned(sextet);
        }
        data.push_back(uint8_t(group >> 16));
        if (padding < 2) data.push_back(uint8_t(group >> 8));
        if (padding < 1) data.push_back(uint8_t(group));
    }
    return data;
}

} // namespace air
