// The provisioning report as an earlier run, a kill or a person may have left it: the input up to
// its first NUL is the report after its header line (the whole report when the input starts with
// "!"), the rest the about text of the modem that takes an identity. A report that is taken must
// hand out only identities it does not name, write the taking as a line of its own, and know the
// unit done once its outcome is recorded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/provision/csvline.h"
#include "cli/provision/ledger.h"
#include "tests/fuzz/require.h"
#include "tests/fuzz/runfolder.h"

namespace {

const std::vector<Identity> &Identities()
{
    static const std::vector<Identity> identities = {
        {.line = 2, .devEui = "70B3D57ED0000001"},
        {.line = 3, .devEui = "70B3D57ED0000002"},
        {.line = 4, .devEui = "0000000000000003"},
    };
    return identities;
}

std::string LastLine(const std::string &path)
{
    std::string text = FileText(path);
    Require(!text.empty() && text.back() == '\n', "the report ends with a whole line");
    text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

bool Done(Ledger &ledger, const std::string &devEui)
{
    return ledger.StateOf(devEui) == UnitState::Done;
}

void CheckTaking(const std::string &path, const std::string &about)
{
    Ledger ledger(path);
    std::vector<bool> doneBefore;
    for (const Identity &identity : Identities()) doneBefore.push_back(Done(ledger, identity.devEui));

    Attempt attempt{.port = "/dev/ttyUSB0", .about = about, .firmware = "", .devEui = ""};
    const Identity *taken = ledger.Take(Identities(), attempt).identity;
    if (!taken) return; // which lines name an identity is the ledger's cautious reading, not restated here
    Require(!doneBefore[static_cast<size_t>(taken - Identities().data())], "a unit done is not taken again");
    Require(attempt.devEui == taken->devEui, "the attempt gets the identity taken");
    Require(!Done(ledger, taken->devEui), "an identity taken is not done yet");

    const auto fields = SplitCsvLine(LastLine(path));
    Require(fields && fields->size() == 7, "the taking is a record of its own");
    Require((*fields)[1] == attempt.port && (*fields)[4] == taken->devEui, "the taking names its port and identity");
    Require((*fields)[5] == "failed" && (*fields)[6] == kNotFinished, "the taking counts as failed until it ends");

    Attempt other{.port = "/dev/ttyUSB1", .about = "", .firmware = "", .devEui = ""};
    Require(ledger.Take(Identities(), other).identity != taken, "an identity taken is not handed out twice");

    ledger.Record(attempt, true, "");
    Require(Done(ledger, taken->devEui), "a unit recorded done is done");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t nul = input.find('\0');
    std::string report = input.substr(0, nul);
    const std::string about = nul == std::string::npos ? std::string("modem") : input.substr(nul + 1);
    if (report.starts_with("!")) report.erase(0, 1);
    else report.insert(0, std::string(kReportHeader) + "\n");

    const std::string path = Folder().Write("report.csv", report);
    // A header that only lacks its newline is a whole line: it is kept and the newline added.
    const bool usable = report.empty() || report == kReportHeader || report.starts_with(std::string(kReportHeader) + "\n");
    try {
        CheckTaking(path, about);
    } catch (const UsageError &refusal) {
        Require(!usable, "a report with its header is taken");
        Require(std::string(refusal.what()).starts_with(path + ": "), "a refusal names the report");
        return 0;
    }
    Require(usable, "a report without its header is refused");
    return 0;
}
