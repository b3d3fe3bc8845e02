// Base64 text as the server may send it; the input's bytes are also encoded and decoded back,
// with and without their "=" padding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "netserver/base64.h"
#include "tests/fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The single 0xEE byte means a refused text that left the bytes untouched fails the check, so
    // a refusal must actually clear them.
    bytes decoded{0xEE};
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (!Base64DecodeTolerant(text, decoded)) {
        Require(decoded.empty(), "a refused text empties the bytes");
    } else {
        bytes again;
        Require(Base64DecodeTolerant(Base64Encode(decoded), again), "decoded bytes encode to readable text");
        Require(again == decoded, "decoded bytes encode and decode to themselves");
    }

    const bytes input(data, data + size);
    std::string encoded = Base64Encode(input);
    bytes back;
    Require(Base64DecodeTolerant(encoded, back), "encoded text decodes");
    Require(back == input, "encoded text decodes to the same bytes");

    // Everything after the last character that is not "=" is cut, so the padding goes: one byte
    // "A" encodes as "QQ==" and becomes "QQ". For empty input, find_last_not_of gives npos, npos +
    // 1 wraps to 0, and the erase leaves the text empty.
    encoded.erase(encoded.find_last_not_of('=') + 1);
    Require(Base64DecodeTolerant(encoded, back), "encoded text without padding decodes");
    Require(back == input, "encoded text without padding decodes to the same bytes");
    return 0;
}
