#pragma once

#include <string>

#include "netserver/httptransfer.h"

// A line break in the token would start a header of its own: such a token is never sent.
bool HoldsControlCharacter(const std::string &text);
inline constexpr const char *kInvalidTokenText = "Invalid token: control characters are not allowed";

// Why a transfer failed, in words for the user: the answer too large, the connection refused,
// timed out or lost, an answer that is not HTTP, a TLS failure, ... Holds no part of the
// request (URL, token or body).
std::string TransferFailureText(const TransferOutcome &outcome, const RestLimits &limits);
