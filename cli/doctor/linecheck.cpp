/*
 * Opens the port through a ModemSession and reads the modem's about text once, recording each step
 * as a check. If the open fails, the walk ends with an "open" failure, or a "server" failure for a
 * remote port. A modem error on the read is sorted by NoAnswer into silence, a vanished adapter or
 * a damaged answer. On success it records the answering address and about text, any echo the
 * kernel saw, and, for a remote port, how long the answer took.
 */
#include "cli/doctor/linecheck.h"

#include <chrono>
#include <memory>

#include "cli/printable.h"
#include "device/modemaccess.h"
#include "link/portaddress.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ServerFix(const std::string &failure)
{
    // The fix is chosen from the failure text; any server failure other than an unreachable one
    // gets the general settings advice.
    if (failure.find("not reachable") != std::string::npos)
        return "check that the serial server runs and serves this port, and that the network reaches it";
    return "check the serial server's settings for this port";
}

std::string ConnectionText(const RemotePortAddress &address)
{
    // comPortControl means RFC 2217 set the line's parameters on the server; otherwise the bytes
    // pass over raw TCP.
    return "connected to the serial server " + address.host + ":" + address.service +
           (address.comPortControl ? " (RFC 2217: it took the line's settings, 19200 baud 8N1)" : " (raw TCP)");
}

bool NoAnswer(const ModemSession &session, bool remote, DoctorFindings &findings)
{
    const TExchangeKernel &kernel = session.kernel;
    const std::string where = "address " + std::to_string(kernel.ModbusAddress);
    // The kernel's "No device data" error is taken as silence. The time given for a scan is longer
    // for a remote port than a local one.
    if (kernel.GetLastError() == "No device data")
        return AddFailure(findings, "modem", "no answer at " + where + " within " + std::to_string(kernel.AnswerWaitMs) + " ms",
                      std::string("find the address the modem answers with lora-modem scan (about ") +
                          (remote ? "20" : "7.5") + " s for addresses 1 to 247)");
    // An error text that quotes the port's name is taken to mean the adapter itself went away.
    if (kernel.GetLastError().find('"' + kernel.PortName + '"') != std::string::npos)
        return AddFailure(findings, "modem", kernel.GetLastError(), "plug the adapter in again");
    // Any other error means bytes arrived but formed no valid answer, which points to the line's
    // speed or wiring.
    return AddFailure(findings, "modem", "bytes came back that are no answer from " + where + " (" + kernel.GetLastError() + ")",
                  "check the line's speed (19200 baud, 8 data bits, no parity, 1 stop bit) and its wiring: A and B may be swapped");
}

// A two-wire adapter's echo, which the read took off its answer.
void NoteEcho(const EchoShape &echo, DoctorFindings &findings)
{
    // Any lost leading bytes make the echo partial.
    findings.echo = echo.lost > 0 ? "partial" : "whole";
    std::string how = echo.lost > 0 ? "its first " + std::to_string(echo.lost) + " bytes lost" : "whole";
    if (echo.spoiltLast) how += ", its last byte spoilt";
    findings.checks.push_back({DoctorCheck::Ok, "echo",
                               "the line hands back what is sent (" + how +
                                   "); the program takes it off each answer (echo=auto finds it by itself), so the read worked",
                               ""});
}

} // namespace

bool CheckLine(const std::string &port, int address, const LineHandling &handling, DoctorFindings &findings)
{
    // A port that parses as remote sets the check names ("server" or "open"), the server fix and
    // the extra remote checks below.
    const std::optional<RemotePortAddress> remote = ParseRemotePort(port);
    std::unique_ptr<ModemSession> session;
    try {
        session = std::make_unique<ModemSession>(port, address, handling);
    } catch (const std::exception &failure) {
        return AddFailure(findings, remote ? "server" : "open", failure.what(), remote ? ServerFix(failure.what()) : "");
    }
    if (remote) findings.checks.push_back({DoctorCheck::Ok, "server", ConnectionText(*remote), ""});
    // An open note is a warning only; the walk goes on to the read.
    if (!session->kernel.OpenNote.empty())
        findings.checks.push_back({DoctorCheck::Warn, "rs485", session->kernel.OpenNote, ""});
    // Timing starts after the open, so it covers only the read, including any retries.
    const auto start = Clock::now();
    std::string about;
    try {
        about = ReadAboutText(session->Modem());
    } catch (const TModemError &) {
        return NoAnswer(*session, remote.has_value(), findings);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The address is read back from the kernel after the read, not taken from the argument.
    const int answered = session->kernel.ModbusAddress;
    findings.modem = {{"address", answered}, {"about", about}};
    findings.checks.push_back({DoctorCheck::Ok, "modem", "the modem at address " + std::to_string(answered) + " answers: " + about, ""});
    if (const std::optional<EchoShape> echo = session->kernel.EchoSeen()) NoteEcho(*echo, findings);
    // The answer time is reported only for a remote port.
    if (remote)
        findings.checks.push_back({DoctorCheck::Ok, "hold-back", "its answer came " + std::to_string(took) +
                                                                    " ms after the request, through the serial server", ""});
    return true;
}
