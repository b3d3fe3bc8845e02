// The device list answer as the server may send it, whole or cut short.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "netserver/devicelist.h"
#include "tests/fuzz/require.h"

namespace {

// Entries of the answer's "result" array; none when the answer has no such array.
size_t EntriesHeld(const nlohmann::json &document)
{
    if (!document.is_object()) return 0;
    const auto result = document.find("result");
    return result != document.end() && result->is_array() ? result->size() : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string answer(reinterpret_cast<const char *>(data), size);
    const DeviceListReading reading = ReadDeviceList(answer);
    const nlohmann::json document = nlohmann::json::parse(answer, nullptr, false);

    Require(reading.devEuis.size() <= EntriesHeld(document), "no more entries than the answer holds");
    Require(reading.replaceList || reading.devEuis.empty(), "a kept list gets no entries");
    for (const std::string &devEui : reading.devEuis) Require(!devEui.empty(), "no empty entry is listed");
    return 0;
}
