#pragma once

#include <string>
#include <vector>

#include "netserver/httptransfer.h"

// A line break in the token would start a header of its own: such a token is never sent.
bool HoldsControlCharacter(const std::string &text);
inline constexpr const char *kInvalidTokenText = "Invalid token: control characters are not allowed";

// Why a transfer failed, in words for the user: the answer too large, the connection refused,
// timed out or lost, an answer that is not HTTP, a TLS failure, ... Holds no part of the
// request (URL, token or body).
std::string TransferFailureText(const TransferOutcome &outcome, const RestLimits &limits);

// The server's own message made fit to show: every secret (the token, keys sent) replaced by
// "<hidden>" in whatever letter case the server echoed it, control characters as blanks, cut to
// a readable length.
std::string ServerMessageForUser(const std::string &message, const std::vector<std::string> &secrets);

// "the server answered <status>", and ": <message>" when the server gave one.
std::string ServerAnsweredText(long status, const std::string &message);

// "<url>: <reason>", the URL without any user name or password in it.
std::string NamingUrl(const std::string &url, const std::string &reason);
