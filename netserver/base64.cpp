/*
 * Encodes bytes as base64 with "=" padding and decodes base64 back, accepting text whose padding
 * is missing. Both directions work through kAlphabet: encoding indexes it with each 6-bit slice of
 * a 24-bit group, and decoding looks each character up in it through SextetOf, then emits a byte
 * whenever eight or more bits are held.
 */
#include "netserver/base64.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c)
{
    const size_t at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

} // namespace

std::string Base64Encode(const bytes &data)
{
    std::string text;
    // Four characters per started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    text.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t left = data.size() - i;
        uint32_t group = uint32_t{data[i]} << 16;
        if (left > 1) group |= uint32_t{data[i + 1]} << 8;
        if (left > 2) group |= data[i + 2];
        text += kAlphabet[group >> 18 & 0x3F];
        text += kAlphabet[group >> 12 & 0x3F];
        // A final group of one byte gives two characters and "=="; one of two bytes gives three
        // characters and "=".
        text += left > 1 ? kAlphabet[group >> 6 & 0x3F] : '=';
        text += left > 2 ? kAlphabet[group & 0x3F] : '=';
    }
    return text;
}

bool Base64DecodeTolerant(const std::string &text, bytes &data)
{
    data.clear();
    std::string_view digits = text;
    // For "QQ==" padding is 2. When every character is "=", npos + 1 wraps to 0, so the whole text
    // counts as padding.
    const size_t padding = digits.size() - std::min(digits.size(), digits.find_last_not_of('=') + 1);
    digits.remove_suffix(padding);

    const size_t tail = digits.size() % 4;
    const size_t needed = tail == 0 ? 0 : 4 - tail;
    // A tail of 1 holds only six bits, less than a byte. "QQ" has tail 2 and needs 2, so "QQ=="
    // passes and "QQ===" fails.
    if (tail == 1 || padding > needed) return false;

    bytes result;
    result.reserve(digits.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int bits = 0;
    for (char c : digits) {
        const int sextet = SextetOf(c);
        // A "=" inside the text is not in the alphabet, so it fails here.
        if (sextet < 0) return false;
        // Only 24 bits are kept, and the bits below each emitted byte carry over: "QQ" gives 12
        // bits, one byte and 4 spare bits.
        group = (group << 6 | static_cast<uint32_t>(sextet)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            result.push_back(static_cast<uint8_t>(group >> bits));
        }
    }
    data = std::move(result);
    return true;
}
