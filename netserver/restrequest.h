#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "device/statussink.h"

// RestRequest takes rmGet or rmPost; rmDelete is for the registration calls.
enum RestMethod { rmGet, rmPost, rmDelete };

// No request may hang the window: every request ends within these bounds.
constexpr long kConnectTimeoutMs = 5000;
constexpr long kRequestTimeoutMs = 30000;             // device list and queue, whole request
constexpr long kStreamSilenceMs = 300;                // the event stream ends after this much silence
constexpr long kStreamFirstByteMs = kStreamSilenceMs; // ... also before its first byte: no events
constexpr long kStreamTotalMs = 5000;                 // ... or at the latest after this long
constexpr size_t kStreamMaxBytes = 4 * 1024 * 1024;   // ... or once this much has arrived
constexpr size_t kAnswerMaxBytes = 16 * 1024 * 1024;  // device list and queue answers
constexpr int kFollowCheckMs = 100;                   // a followed stream asks to go on this often

struct RestLimits {
    long connectTimeoutMs = kConnectTimeoutMs;
    long requestTimeoutMs = kRequestTimeoutMs;
    long streamSilenceMs = kStreamSilenceMs;
    long streamFirstByteMs = kStreamFirstByteMs;
    long streamTotalMs = kStreamTotalMs;
    size_t streamMaxBytes = kStreamMaxBytes;
    size_t answerMaxBytes = kAnswerMaxBytes;
};

// What a request shows while it runs, and when it has succeeded.
inline constexpr const char *kRequestingText = "Request...";
inline constexpr const char *kRequestOkText = "Request OK";

// The server holds an event stream's status line back until it has an event to send, so a stream
// that stays silent from the moment the request went out holds no events.
inline constexpr const char *kNoEventsText = "No events";

// How one request of RestRequest ended.
struct RestReply {
    bool ok = false;
    bool noEvents = false;     // a stream that said nothing within streamFirstByteMs: ok, answer empty
    long status = 0;           // 0: no status line arrived
    std::string answer;        // empty unless ok
    std::string failureText;   // when not ok: what RestRequest shows
    std::string serverMessage; // the "message" (else "error") of the server's error answer, as sent
};

// The request of RestRequest, without showing anything.
RestReply RestCall(const std::string &url, const std::string &token, RestMethod method, const std::string &body,
                   bool collectStream = false, const RestLimits &limits = RestLimits{});

// One HTTP/1.1 request to the network server with exactly two added headers, "Accept:
// application/json" and "Grpc-Metadata-Authorization: <token>" (no Content-Type, no Expect).
// Shows "Request..." and then one outcome: "Request OK" (the only case that returns true),
// "Unexpected response status code: <code>" for a GET answered with any other status, "Error
// response code [<code>]!" for a POST answered with any other status, or a text saying why the
// request failed. The answer is empty unless the request returns true, and also when a status
// 200 arrived but its body broke off (time-out, connection lost) outside a stream. A body over
// answerMaxBytes fails with "Answer too large (more than <n> bytes)". showStatus must be set.
//
// collectStream (GET): keep-alive off; the answer is whatever arrives until the server closes,
// falls silent for streamSilenceMs, streamTotalMs have passed or streamMaxBytes have arrived.
// Once the status 200 has arrived, an answer broken off in any of these ways still counts. A
// stream silent for streamFirstByteMs before any byte of the answer is an empty answer that
// returns true and shows kNoEventsText.
//
// The token appears in no status text. Redirects are not followed. serverMessage, when given,
// receives the message of the server's error answer.
bool RestRequest(std::string &answer, const std::string &url, const std::string &token,
                 RestMethod method, const std::string &body, const StatusSink &showStatus,
                 bool collectStream = false, const RestLimits &limits = RestLimits{},
                 std::string *serverMessage = nullptr);

// A stream read as it arrives, for as long as its reader wants it.
struct StreamFollower {
    std::function<void(std::string_view)> onData; // each piece of the body as soon as it is received
    std::function<bool()> keepGoing;              // asked at least every kFollowCheckMs; false ends it
    std::function<void()> onSent;                 // when set, hears once that the request has gone out
};

inline constexpr const char *kStreamClosedText = "The server closed the event stream";

// A GET whose status 200 answer goes to follower.onData piece by piece and is not kept; neither
// silence, time nor size ends it, and a silent peer keeps being asked about. Shows "Request..."
// and the texts of RestRequest for a refused token, another status or a failed connection.
// True when keepGoing ended it; false with the reason when the request failed or the stream
// ended: the failure's text, or kStreamClosedText when the server ended it cleanly. reply, when
// given, receives the status, the server's message and the reason.
bool FollowStream(const std::string &url, const std::string &token, const StreamFollower &follower,
                  const StatusSink &showStatus, const RestLimits &limits = RestLimits{},
                  RestReply *reply = nullptr);
