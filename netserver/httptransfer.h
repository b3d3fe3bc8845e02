#pragma once

#include <curl/curl.h>

#include <string>

#include "netserver/restrequest.h"

// How one transfer ended. Only RestRequest judges it.
struct TransferOutcome {
    CURLcode code = CURLE_OK; // also OK for a stream that fell silent after its status arrived
    long status = 0;          // 0: no status line arrived
    long osErrno = 0;         // errno of a failed connect
    bool requestSent = false; // connected (TLS included) and the request went out
    bool tooLarge = false;    // an answer that is not a stream passed limits.answerMaxBytes
    bool stopped = false;     // a follower's keepGoing ended it
    bool silentBeforeAnswer = false; // a stream: the request went out and nothing came back in time
    std::string body;         // what arrived of the answer body, up to its limit; a followed
                              // 200 answer went to the follower instead
};

// Runs one GET, POST or DELETE over libcurl with the two headers of the network server's API.
// With a follower (a GET stream), neither silence, time nor size ends it.
TransferOutcome RunTransfer(const std::string &url, const std::string &token, RestMethod method,
                            const std::string &body, bool collectStream, const RestLimits &limits,
                            const StreamFollower *follower = nullptr);
