/*
 * Converts between bytes and hex text for display and for typed input, and strips one character
 * from a string.
 */
#include "device/hextext.h"

#include <string_view>

namespace {

constexpr std::string_view kSeparators = " !,-.:;?";

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

void BytesToHexText(std::string &text, const bytes &data, size_t count, const std::string &separator)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // count is clamped to the data's size: {0x1F, 0xA0} with count 5 and separator ":" gives
    // "1F:A0".
    if (count > data.size()) count = data.size();
    text.clear();
    text.reserve(count * (2 + separator.size()));
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += separator;
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
}

bool HexTextToBytes(const std::string &text, bytes &data)
{
    // This length test counts separators too, so "A-" passes it and fails only as odd once "-" is
    // dropped.
    if (text.size() < 2) return false;
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (kSeparators.find(c) == std::string_view::npos) digits += c;
    if (digits.size() % 2 != 0) return false;

    // data is resized before the digits are checked, so a bad pair leaves data emptied rather than
    // untouched; "de ad" gives {0xDE, 0xAD}.
    data.assign(digits.size() / 2, 0);
    for (size_t i = 0; i < data.size(); ++i) {
        const int high = HexDigitValue(digits[2 * i]);
        const int low = HexDigitValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) {
            data.clear();
            return false;
        }
        data[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

void RemoveChar(std::string &text, const std::string &character, const std::string &source)
{
    if (character.size() != 1) {
        text = source;
        return;
    }
    // The result is built apart from source, so text and source may be the same string.
    std::string result;
    result.reserve(source.size());
    for (char c : source)
        if (c != character[0]) result += c;
    text = std::move(result);
}
