#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace emu {

// One request as it arrived.
struct RecordedRequest {
    std::string method;
    std::string target; // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent
    std::string body;

    // The first header of that name (case-insensitive), or nullptr.
    const std::string *FindHeader(std::string_view name) const;
};

// One answer. A stream is sent in chunked coding, one chunk per entry of chunks, and never
// ended: the connection stays open.
struct HttpAnswer {
    int status = 200;
    std::string body;
    std::vector<std::string> extraHeaders; // whole lines without CR LF, "Location: ..."
    bool stream = false;
    std::vector<std::string> chunks;
    std::string contentType = "application/json";
};

// Request line and headers, without the blank line that ends them. Fills method, target and
// headers; contentLength is 0 without a Content-Length header. False on a malformed head.
bool ParseRequestHead(std::string_view head, RecordedRequest &request, size_t &contentLength);

std::string AnswerHead(const HttpAnswer &answer);    // status line, headers and the blank line
std::string AnswerPayload(const HttpAnswer &answer); // the body, or the chunks in chunked coding
std::string Chunk(std::string_view data);            // one chunk of chunked coding

} // namespace emu
