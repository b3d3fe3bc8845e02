#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace emu {

// The members of a request body as both versions of the server read them.
using Json = nlohmann::ordered_json;

// The object under name in a request body, or nullptr.
const Json *Object(const Json &document, const char *name);
bool TakeString(const Json &object, const char *name, std::string &text);
// Exactly `digits` hex digits, kept in lower case.
bool TakeHex(const Json &object, const char *name, size_t digits, std::string &hex);
// A positive 64-bit id, which JSON carries as a string or a number (v3's applications).
bool TakeId(const Json &object, const char *name, std::string &id);
// A frame counter, 0 when left out.
bool TakeCounter(const Json &object, const char *name, uint64_t &counter);
// A UUID as both servers parse it: 8-4-4-4-12 hex digits or the 32 digits without dashes, any
// letter case; kept as the server gives it back, lower case with dashes.
bool TakeUuid(const Json &object, const char *name, std::string &uuid);
std::optional<std::string> ParsedUuid(const std::string &text);
// v4's hex keys and EUIs (Rust's hex crate decoding into a fixed size): the crate's words for
// what is wrong, nullopt when the text is fine. An empty text is all zeros.
std::optional<std::string> HexFault(const Json &object, const char *name, size_t digits);

// Both servers keep a name in a column of at most this many characters; nothing else is asked of
// it.
constexpr size_t kMaxNameChars = 100;
size_t Utf8Characters(const std::string &text);

} // namespace emu
