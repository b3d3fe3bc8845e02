// Typed hex text. The input is read as text, and its bytes are printed as hex text and read back.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/hextext.h"
#include "tests/fuzz/require.h"

namespace {

constexpr std::string_view kSeparators = " !,-.:;?";

void CheckTypedText(const std::string &text)
{
    const bytes before{0xEE};
    bytes data = before;
    if (!HexTextToBytes(text, data)) {
        Require(data == before || data.empty(), "a refused text leaves the bytes or empties them");
        return;
    }
    std::string digits;
    for (char c : text)
        if (kSeparators.find(c) == std::string_view::npos) digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string printed;
    BytesToHexText(printed, data, data.size(), "");
    Require(printed == digits, "the bytes read print as the digits typed");
}

// The first byte chooses a separator made of separator characters, the rest are the bytes.
void CheckRoundTrip(const uint8_t *input, size_t size)
{
    if (size < 2) return;
    const std::string separator(kSeparators.substr(input[0] % kSeparators.size(), input[0] / 64));
    const bytes data(input + 1, input + size);
    std::string text;
    BytesToHexText(text, data, data.size(), separator);
    bytes back;
    Require(HexTextToBytes(text, back), "printed hex text reads back");
    Require(back == data, "printed hex text reads back as the same bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CheckTypedText(std::string(reinterpret_cast<const char *>(data), size));
    CheckRoundTrip(data, size);
    return 0;
}
