#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// One step of the walk down the line, as one line of the report.
struct DoctorCheck {
    enum Status { Ok, Warn, Fail };
    Status status = Ok;
    std::string name;   // what was looked at: "node", "access", "holder", "adapter", ...
    std::string detail; // what was found
    std::string fix;    // what to do about it; empty when there is nothing to do
};

// What the walk found: its checks in order, and what it learnt of the line and the modem.
struct DoctorFindings {
    std::vector<DoctorCheck> checks;
    std::string echo = "none";       // "none", "whole" or "partial"
    nlohmann::json modem = nullptr; // {"address", "about"} once the modem has answered
};

// Adds a failed check; false, so that a step can return it.
bool AddFailure(DoctorFindings &findings, const char *name, const std::string &detail, const std::string &fix);

// "ok    DETAIL", "warn  DETAIL  (fix: FIX)", "fail  DETAIL  (fix: FIX)".
std::string ReportLine(const DoctorCheck &check);
// {"name", "status", "detail", "fix"}, fix null where there is none.
nlohmann::json ReportJson(const DoctorCheck &check);
