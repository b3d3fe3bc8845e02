/*
 * Writes what commands put on stdout and stderr: data lines, one JSON document or a JSON Lines
 * stream, and failure reports. Every stdout write goes through WriteOut, which keeps the errno of
 * the first failed write in a shared atomic. Finish flushes once more at the end and turns any
 * kept error into a failing status. Fail reads printedJson and jsonLines, which Json and JsonLine
 * set, to decide whether and how to add an error object to stdout.
 */
#include "cli/context.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/errors.h"

namespace {

// The first error of a write to stdout; provisioning writes from several threads.
std::atomic<int> stdoutError = 0;

void WriteOut(const std::string &text)
{
    // errno is cleared first, so a failure that sets no errno is kept as EIO and not as a leftover
    // value.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (written && std::fflush(stdout) == 0) return;
    int expected = 0;
    // The exchange succeeds only while the stored value is still 0, so when several threads fail
    // only the first error is kept.
    stdoutError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
}

} // namespace

std::string JsonText(const nlohmann::json &json, int indent)
{
    // With the replace handler, bytes that are not valid UTF-8 become U+FFFD instead of making
    // dump throw.
    return json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json ErrorJson(const std::string &message, int status)
{
    return {{"error", {{"message", message}, {"exit", status}}}};
}

void CliContext::Data(const std::string &line) const
{
    WriteOut(line + "\n");
}

void CliContext::Json(const nlohmann::json &document) const
{
    WriteOut(JsonText(document, 2) + "\n");
    // This is set after the write so that a later Fail adds no second document.
    printedJson = true;
}

void CliContext::JsonLine(const nlohmann::json &object) const
{
    jsonLines = true;
    WriteOut(JsonText(object) + "\n");
}

void CliContext::Info(const std::string &line) const
{
    if (!options.quiet) Warn(line);
}

void CliContext::Warn(const std::string &line) const
{
    std::fprintf(stderr, "lora-modem: %s\n", line.c_str());
}

int CliContext::Fail(int status, const std::string &message) const
{
    if (!message.empty()) Warn(message);
    // Without --json the message goes only to stderr. After the command's document is out, nothing
    // more is added.
    if (!options.json || printedJson) return status;
    const nlohmann::json error = ErrorJson(message.empty() ? "failed" : message, status);
    // In a stream the error is one more line; otherwise it is the one document.
    if (jsonLines) JsonLine(error);
    else Json(error);
    return status;
}

int CliContext::Finish(int status) const
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int expected = 0;
        stdoutError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
    }
    const int error = stdoutError.load();
    if (error == 0) return status;
    Warn(std::string("write error on standard output: ") + std::strerror(error));
    // A status that is already a failure is kept; only success becomes kExitFailed.
    return status == kExitOk ? kExitFailed : status;
}
