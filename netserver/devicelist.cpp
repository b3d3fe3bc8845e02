/*
 * Turns a device list answer into a DeviceListReading. It parses the JSON, takes totalCount
 * through TotalCount and CountFromText, then collects the DevEUI and name of each usable entry, up
 * to the smaller of totalCount and the entries present. A count too large for long long is clamped
 * to its maximum rather than refused. RefusedForApiKey recognises the server's refusal of an
 * unfiltered list to an API key.
 */
#include "netserver/devicelist.h"

#include <charconv>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

constexpr long long kHuge = std::numeric_limits<long long>::max();

// A count too large to be held is still "more than the answer holds".
std::optional<long long> CountFromText(const std::string &text)
{
    // Only a leading "-" is stripped by hand, and a digit must follow it: "-5" gives -5, while
    // "+5", "-" and "" give nullopt.
    const bool negative = !text.empty() && text[0] == '-';
    const char *first = text.data() + (negative ? 1 : 0);
    const char *last = text.data() + text.size();
    if (first == last || *first < '0' || *first > '9') return std::nullopt;
    long long count = 0;
    const auto [end, error] = std::from_chars(first, last, count);
    // Trailing characters fail: "12x" gives nullopt.
    if (end != last) return std::nullopt;
    // On overflow from_chars leaves count at 0, so it is set here: twenty nines become kHuge, and
    // the same with a "-" becomes -kHuge.
    if (error == std::errc::result_out_of_range) count = kHuge;
    return negative ? -count : count;
}

std::optional<long long> TotalCount(const json &document)
{
    if (!document.is_object()) return std::nullopt;
    const auto member = document.find("totalCount");
    if (member == document.end()) return std::nullopt;
    // An unsigned value above kHuge would wrap if read as long long, so it is clamped instead.
    if (member->is_number_unsigned())
        return member->get<unsigned long long>() > static_cast<unsigned long long>(kHuge)
                   ? kHuge
                   : member->get<long long>();
    if (member->is_number_integer()) return member->get<long long>();
    if (member->is_string()) return CountFromText(member->get<std::string>());
    return std::nullopt;
}

} // namespace

DeviceListReading ReadDeviceList(const std::string &answerText, NetApi api)
{
    DeviceListReading reading;
    const json document = json::parse(answerText, nullptr, false);
    if (document.is_discarded()) {
        reading.statusText = "Device list answer is not JSON";
        return reading;
    }
    const std::optional<long long> totalCount = TotalCount(document);
    if (!totalCount) {
        reading.statusText = "Device list answer has no totalCount";
        return reading;
    }
    // A count of 0 or less keeps the list, and statusText stays empty.
    if (*totalCount <= 0) return reading;

    reading.replaceList = true;
    reading.totalCount = *totalCount;
    const auto result = document.find("result");
    // A missing or non-array result counts as 0 entries. With totalCount 5, that lists nothing and
    // says "Only 0 of 5 devices listed".
    const size_t present = result != document.end() && result->is_array() ? result->size() : 0;
    reading.entries = present;
    // totalCount 3 with 5 entries reads 3; totalCount 10 with 4 entries reads 4. In both cases
    // entries is still what is present.
    const size_t wanted = static_cast<unsigned long long>(*totalCount) < present
                              ? static_cast<size_t>(*totalCount)
                              : present;
    for (size_t i = 0; i < wanted; ++i) {
        const json &entry = (*result)[i];
        // Skipped entries are not counted, so devEuis can be shorter than entries; names always
        // grows beside devEuis.
        if (!entry.is_object()) continue;
        const auto devEui = entry.find(NamesOf(api).devEui);
        if (devEui == entry.end() || !devEui->is_string() || devEui->get<std::string>().empty()) continue;
        reading.devEuis.push_back(devEui->get<std::string>());
        const auto name = entry.find("name");
        reading.names.push_back(name != entry.end() && name->is_string() ? name->get<std::string>() : "");
    }
    if (static_cast<unsigned long long>(*totalCount) > present)
        reading.statusText = "Only " + std::to_string(present) + " of " + std::to_string(*totalCount) +
                             " devices listed";
    return reading;
}

bool RefusedForApiKey(long status, const std::string &serverMessage)
{
    return status == 500 && serverMessage == "subject must be user";
}
