/*
 * Adds failed checks and turns each check into a report line or a JSON object, with the same
 * status word in both.
 */
#include "cli/doctor/doctorcheck.h"

#include "cli/printable.h"

namespace {

const char *StatusWord(DoctorCheck::Status status)
{
    switch (status) {
    case DoctorCheck::Ok: return "ok";
    case DoctorCheck::Warn: return "warn";
    case DoctorCheck::Fail: return "fail";
    }
    // A value outside the enum is reported as "fail".
    return "fail";
}

} // namespace

bool AddFailure(DoctorFindings &findings, const char *name, const std::string &detail, const std::string &fix)
{
    findings.checks.push_back({DoctorCheck::Fail, name, detail, fix});
    return false;
}

std::string ReportLine(const DoctorCheck &check)
{
    std::string line = StatusWord(check.status);
    // Padding the status word to six characters lines the details up: "ok" gets four spaces and
    // "warn" two.
    line.resize(6, ' ');
    line += Printable(check.detail);
    if (!check.fix.empty()) line += "  (fix: " + Printable(check.fix) + ")";
    return line;
}

nlohmann::json ReportJson(const DoctorCheck &check)
{
    return {{"name", check.name},
            {"status", StatusWord(check.status)},
            {"detail", check.detail},
            {"fix", check.fix.empty() ? nlohmann::json(nullptr) : nlohmann::json(check.fix)}};
}
