// The integer rule on any typed text; a value read is printed in decimal and read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/integerrule.h"
#include "tests/fuzz/require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr int32_t untouched = 0x5A5A5A5A;
    int32_t value = untouched;
    if (!ParseInteger(std::string(reinterpret_cast<const char *>(data), size), value)) {
        Require(value == untouched, "a refused text leaves the value untouched");
        return 0;
    }
    int32_t again = untouched;
    Require(ParseInteger(std::to_string(value), again), "the value printed in decimal reads again");
    Require(again == value, "the value printed in decimal reads as the same value");
    return 0;
}
