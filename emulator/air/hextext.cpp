/*
 * Writes each byte as two lowercase hex digits and reads hex pairs back. Returns an empty result
 * for odd length or any pair that is not two hex digits.
 */
#include "emulator/air/hextext.h"

#include <charconv>

namespace air {

std::string HexText(const bytes &data)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : data) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

bytes HexBytes(const std::string &hex)
{
    if (hex.size() % 2 != 0) return {};
    bytes data;
    for (size_t i = 0; i < hex.size(); i += 2) {
        uint8_t value = 0;
        // Base 16 takes both cases; the end check rejects a pair where only one digit parsed.
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (error != std::errc{} || end != hex.data() + i + 2) return {};
        data.push_back(value);
    }
    return data;
}

} // namespace air
