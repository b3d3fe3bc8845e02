// The event stream answer as the server may send it, whole or cut short.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "netserver/eventscan.h"
#include "tests/fuzz/require.h"

namespace {

size_t Occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    // Each new search starts one past the last match, so overlapping matches count too: "aaa"
    // holds "aa" twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string answer(reinterpret_cast<const char *>(data), size);
    const EventScan scan = ScanEvents(answer);
    // Any input the fuzzer gives must scan without the scan being marked failed.
    Require(!scan.failed, "a small answer scans to its end");

    // Dropping backslashes first means a "result" split up by backslashes still counts toward the
    // upper bound on lines.
    std::erase(answer, '\\');
    Require(scan.lines.size() <= Occurrences(answer, "result"), "no more lines than events");
    // Since this starts at 0 and numbers must rise strictly, the first line's number is at least
    // 1.
    unsigned long previous = 0;
    for (const std::string &line : scan.lines) {
        Require(std::isdigit(static_cast<unsigned char>(line.front())), "a line starts with its number");
        size_t end = 0;
        // `end` gets the index just past the leading digits, so "12. text" gives 12 with end at 2,
        // where the ". " check looks.
        const unsigned long number = std::stoul(line, &end);
        Require(number > previous, "lines are numbered upwards");
        Require(line.compare(end, 2, ". ") == 0, "a number is followed by a dot and a blank");
        Require(line.find('\\') == std::string::npos, "no backslash is left");
        previous = number;
    }
    return 0;
}
