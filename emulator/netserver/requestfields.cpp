/*
 * Reads typed members out of parsed request bodies for the server's calls. Each Take function
 * looks up a member, checks its JSON type and its text, stores the value in normal form in the
 * caller's variable, and returns false when the member is refused. Object picks the nested object
 * a call works on. HexFault reports hex faults in the decoder's words. ParsedUuid turns either
 * UUID form into the dashed lower-case text that TakeUuid stores. None of these functions keeps
 * state between calls.
 */
#include "emulator/netserver/requestfields.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "emulator/netserver/deviceapi.h"

namespace emu {

const Json *Object(const Json &document, const char *name)
{
    if (!document.is_object() || !document.contains(name) || !document[name].is_object()) return nullptr;
    return &document[name];
}

bool TakeString(const Json &object, const char *name, std::string &text)
{
    if (!object.contains(name) || !object[name].is_string()) return false;
    text = object[name].get<std::string>();
    return true;
}

bool TakeHex(const Json &object, const char *name, size_t digits, std::string &hex)
{
    std::string text;
    if (!TakeString(object, name, text) || text.size() != digits ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return false;
    hex = Lower(text);
    return true;
}

bool TakeId(const Json &object, const char *name, std::string &id)
{
    if (object.contains(name) && object[name].is_number_unsigned()) id = std::to_string(object[name].get<uint64_t>());
    else if (!TakeString(object, name, id)) return false;
    // For example "42" and 42 pass, while "0", "", "-1" and any 20-digit text fail.
    return !id.empty() && id.size() <= 19 && id != "0" &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool TakeCounter(const Json &object, const char *name, uint64_t &counter)
{
    counter = 0;
    if (!object.contains(name)) return true;
    // Only non-negative integers up to 4294967295 pass, so 4294967296, -1 and 1.5 all make the
    // call fail.
    if (!object[name].is_number_unsigned() || object[name].get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        return false;
    counter = object[name].get<uint64_t>();
    return true;
}

std::optional<std::string> ParsedUuid(const std::string &text)
{
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        // Dash positions apply only to a 36-character text. At any other length a dash counts as a
        // bad character, so a 32-digit text without dashes is read straight through.
        const bool dash = text.size() == 36 && (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        if (!dash) digits += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    // This catches lengths the loop lets through, such as 36 hex digits with no dashes, or 31
    // digits.
    if (digits.size() != 32) return std::nullopt;
    // The 8-4-4-4-12 grouping is rebuilt here, so both input forms come out as the same text and
    // compare equal.
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
           "-" + digits.substr(20);
}

bool TakeUuid(const Json &object, const char *name, std::string &uuid)
{
    std::string text;
    // A missing or non-string member gives empty text, which ParsedUuid refuses; on failure uuid
    // is left as it was.
    TakeString(object, name, text);
    const std::optional<std::string> parsed = ParsedUuid(text);
    if (parsed) uuid = *parsed;
    return parsed.has_value();
}

std::optional<std::string> HexFault(const Json &object, const char *name, size_t digits)
{
    std::string text;
    TakeString(object, name, text);
    for (size_t i = 0; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return "Invalid character '" + text.substr(i, 1) + "' at position " + std::to_string(i);
    if (text.size() % 2 != 0) return std::string("Odd number of digits");
    // Length is judged last: for 16 digits, "abc" is an odd number of digits and "abcd" is an
    // invalid length.
    if (text.size() != digits && !text.empty()) return std::string("Invalid string length");
    return std::nullopt;
}

size_t Utf8Characters(const std::string &text)
{
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace emu
