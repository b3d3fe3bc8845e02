// UNITS.csv with any contents. A file that is read must give each unit a DevEUI of its own and
// the keys it needs; the identities written again as UNITS.csv must read as the same identities.
// A refusal names the file and a line of it.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/provision/csvline.h"
#include "cli/provision/identities.h"
#include "tests/fuzz/require.h"
#include "tests/fuzz/runfolder.h"

namespace {

// These are the five columns written before the name, in the same order as the header written in
// WrittenAgain.
constexpr const char *kParameters[] = {"lorawan.dev_eui", "lorawan.app_key", "lorawan.nwk_key", "lorawan.join_eui",
                                       "lorawan.dev_addr"};

// A last line without its newline still counts: "a\nb" and "a\nb\n" both give 2, and empty text
// gives 0.
size_t LineCount(const std::string &text)
{
    return static_cast<size_t>(std::ranges::count(text, '\n')) + (text.empty() || text.back() == '\n' ? 0 : 1);
}

// The line a refusal "FILE:LINE: reason" names; 0 when it names none.
size_t RefusedLine(const std::string &refusal, const std::string &path)
{
    if (!refusal.starts_with(path + ":")) return 0;
    const std::string rest = refusal.substr(path.size() + 1);
    const size_t digits = rest.find_first_not_of("0123456789");
    // A refusal gives 0 when it has no digits after the path, when its digits run to the end, when
    // there are more than nine of them (which keeps stoul in range), or when ": " does not follow
    // them. "UNITS.csv:3: bad" leaves "3: bad", one digit, and gives 3.
    if (digits == 0 || digits == std::string::npos || digits > 9 || rest.compare(digits, 2, ": ") != 0) return 0;
    return std::stoul(rest.substr(0, digits));
}

// Lower-case letters fail here, and so does any length other than `digits`.
bool IsUpperHex(const std::string &text, size_t digits)
{
    return text.size() == digits &&
           std::ranges::all_of(text, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); });
}

void CheckIdentities(const std::vector<Identity> &identities, const std::string &text)
{
    std::set<std::string> devEuis;
    size_t previous = 1;
    for (const Identity &identity : identities) {
        Require(identity.line > previous && identity.line <= LineCount(text), "identities come from the file's lines in order");
        previous = identity.line;
        Require(IsUpperHex(identity.devEui, 16), "a DevEUI is 16 upper-case hex digits");
        // insert returns false as its second member when the DevEUI is already in the set.
        Require(devEuis.insert(identity.devEui).second, "no DevEUI is given twice");
        Require(identity.devEui == IdentityText(identity, "lorawan.dev_eui"), "the unit is named by its DevEUI");
        Require(!IdentityText(identity, "lorawan.app_key").empty() && !IdentityText(identity, "lorawan.nwk_key").empty(),
                "every unit has both keys");
        Require(std::ranges::is_sorted(identity.values, {}, &ConfigValue::parameter), "values are in parameter order");
    }
}

std::string WrittenAgain(const std::vector<Identity> &identities)
{
    // The columns match kParameters in order, with the name last, so each identity is written back
    // as one row.
    std::string text = "dev_eui,app_key,nwk_key,join_eui,dev_addr,name\n";
    for (const Identity &identity : identities) {
        // Every value goes through CsvField and is followed by a comma, and the name ends the row.
        for (const char *parameter : kParameters) text += CsvField(IdentityText(identity, parameter)) + ",";
        text += CsvField(identity.name) + "\n";
    }
    return text;
}

bool SameIdentity(const Identity &a, const Identity &b)
{
    return a.devEui == b.devEui && a.name == b.name &&
           std::ranges::equal(a.values, b.values, [](const ConfigValue &x, const ConfigValue &y) {
               return x.parameter == y.parameter && x.data == y.data;
           });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string path = Folder().Write("UNITS.csv", text);
    std::vector<Identity> identities;
    try {
        identities = LoadIdentities(path);
    } catch (const UsageError &refusal) {
        const size_t line = RefusedLine(refusal.what(), path);
        Require(line >= 1 && line <= std::max<size_t>(1, LineCount(text)), "a refusal names a line of the file");
        return 0;
    }
    CheckIdentities(identities, text);

    const std::string again = Folder().Write("again.csv", WrittenAgain(identities));
    std::vector<Identity> back;
    try {
        back = LoadIdentities(again);
    } catch (const UsageError &refusal) {
        std::fprintf(stderr, "%s\n", refusal.what());
        Require(false, "identities written again read");
    }
    // The comparison is pairwise, so a lost, added or reordered identity fails it.
    Require(std::ranges::equal(back, identities, SameIdentity), "identities written again read as the same");
    return 0;
}
