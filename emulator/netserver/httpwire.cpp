/*
 * Builds and parses the HTTP/1.1 text the emulator exchanges on its sockets. ParseRequestHead
 * splits a request head into method, target and headers and reads Content-Length. AnswerHead
 * writes a status line and headers that carry either Content-Length or chunked coding.
 * AnswerPayload and Chunk give the matching body bytes.
 */
#include "emulator/netserver/httpwire.h"

#include <charconv>
#include <cstdio>
#include <strings.h>

namespace emu {

namespace {

// Unknown codes get the generic phrase, so 418 gives "HTTP/1.1 418 Status".
std::string_view ReasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Only spaces and tabs are stripped, so a header value of "  42 " becomes "42" before it is
// parsed.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The lengths must match first, because strncasecmp compares only a.size() bytes. Two empty names
// compare equal.
bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

const std::string *RecordedRequest::FindHeader(std::string_view name) const
{
    for (const auto &[headerName, value] : headers)
        if (SameName(headerName, name)) return &value;
    return nullptr;
}

bool ParseRequestHead(std::string_view head, RecordedRequest &request, size_t &contentLength)
{
    contentLength = 0;
    size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const size_t firstBlank = requestLine.find(' ');
    const size_t lastBlank = requestLine.rfind(' ');
    // Needs two separate blanks and a version starting "HTTP/1.". "GET /api HTTP/1.1" gives method
    // GET and target /api. Blanks inside the target stay in it, because the split uses the last
    // blank.
    if (firstBlank == std::string_view::npos || lastBlank == firstBlank ||
        !requestLine.substr(lastBlank + 1).starts_with("HTTP/1."))
        return false;
    request.method = requestLine.substr(0, firstBlank);
    request.target = requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);

    while (lineEnd != std::string_view::npos) {
        // The last header has no CR LF after it, so find gives npos, the line is the rest of the
        // head and the loop ends.
        head.remove_prefix(lineEnd + 2);
        lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = Trimmed(line.substr(colon + 1));
        request.headers.emplace_back(name, value);
        // Each Content-Length header overwrites contentLength, so of two the last wins. An empty
        // value, a sign or trailing text makes the head malformed.
        if (SameName(name, "Content-Length")) {
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), contentLength);
            if (error != std::errc() || end != value.data() + value.size()) return false;
        }
    }
    return true;
}

std::string AnswerHead(const HttpAnswer &answer)
{
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + std::string(ReasonOf(answer.status)) +
                       "\r\nContent-Type: " + answer.contentType + "\r\n";
    head += answer.stream ? "Transfer-Encoding: chunked\r\n"
                          : "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    for (const std::string &line : answer.extraHeaders) head += line + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

std::string AnswerPayload(const HttpAnswer &answer)
{
    if (!answer.stream) return answer.body;
    std::string payload;
    for (const std::string &chunk : answer.chunks) payload += Chunk(chunk);
    return payload;
}

// The size is written in hex followed by CR LF, so 26 bytes start with "1a". Empty data gives "0"
// and two CR LFs, the last chunk that ends a chunked body.
std::string Chunk(std::string_view data)
{
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
}

} // namespace emu
