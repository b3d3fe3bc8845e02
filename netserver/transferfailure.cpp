/*
 * Turns failed transfers and server messages into short texts for the user. TransferFailureText
 * checks the size limit first and then maps the curl code, using the outcome's OS errno and
 * whether the request went out. ServerMessageForUser masks secrets without regard to letter case,
 * blanks control characters and caps the length. ServerAnsweredText and NamingUrl only compose
 * texts, and NamingUrl strips credentials from the URL.
 */
#include "netserver/transferfailure.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "netserver/urls.h"

bool HoldsControlCharacter(const std::string &text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

namespace {

// The cap counts bytes after masking.
constexpr size_t kMaxMessageChars = 200;
constexpr const char *kHidden = "<hidden>";

bool SameLetters(char a, char b)
{
    // Both sides are cast to unsigned char because tolower on a negative char is undefined.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

std::string ConnectFailureText(long osErrno)
{
    if (osErrno == ECONNREFUSED) return "Connection refused";
    if (osErrno == ENETUNREACH || osErrno == EHOSTUNREACH) return "Server unreachable";
    return "Could not connect to the server";
}

} // namespace

std::string TransferFailureText(const TransferOutcome &outcome, const RestLimits &limits)
{
    // A tooLarge outcome takes precedence over whatever curl code the transfer ended with.
    if (outcome.tooLarge)
        return "Answer too large (more than " + std::to_string(limits.answerMaxBytes) + " bytes)";
    switch (outcome.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Host not found";
    case CURLE_COULDNT_CONNECT:
        return ConnectFailureText(outcome.osErrno);
    case CURLE_OPERATION_TIMEDOUT:
        // Before the request went out, the timeout was the connect; after, it was the server's
        // answer.
        return outcome.requestSent ? "The server did not answer in time" : "Connection timed out";
    case CURLE_URL_MALFORMAT:
        return "Malformed URL";
    case CURLE_UNSUPPORTED_PROTOCOL: // also what curl says to an answer that is not HTTP
        // Here the same code is split by requestSent: if the request already went out, the answer
        // was bad, otherwise the scheme was.
        return outcome.requestSent ? "Invalid answer from the server" : "Unsupported URL scheme (use http or https)";
    case CURLE_WEIRD_SERVER_REPLY:
        return "Invalid answer from the server";
    case CURLE_GOT_NOTHING:
        return "The server closed the connection without answering";
    case CURLE_PARTIAL_FILE:
        return "The answer was cut short";
    case CURLE_SEND_ERROR:
        return "Connection lost while sending";
    case CURLE_RECV_ERROR:
        return "Connection lost while receiving";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "Server certificate not trusted";
    case CURLE_SSL_CONNECT_ERROR:
        return "TLS handshake failed";
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return "TLS failure";
    default:
        // Codes not listed fall back to curl's own description.
        return std::string("Request failed: ") + curl_easy_strerror(outcome.code);
    }
}

std::string ServerMessageForUser(const std::string &message, const std::vector<std::string> &secrets)
{
    std::string text = message;
    for (const std::string &secret : secrets) {
        // An empty secret is skipped: std::search with an empty pattern matches at begin, so
        // replacing would never end.
        if (secret.empty()) continue;
        for (;;) {
            // The search restarts from the beginning after each replacement until no match is
            // left.
            const auto at = std::search(text.begin(), text.end(), secret.begin(), secret.end(), SameLetters);
            if (at == text.end()) break;
            text.replace(static_cast<size_t>(at - text.begin()), secret.size(), kHidden);
        }
    }
    std::string shown;
    for (const char c : text) {
        // A 250-byte message gives its first 200 bytes plus "...", while one of exactly 200 comes
        // back whole, because the check happens before each byte is added.
        if (shown.size() == kMaxMessageChars) return shown + "...";
        // A control character becomes a blank instead of being dropped, so the words around it
        // stay apart.
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    }
    return shown;
}

std::string ServerAnsweredText(long status, const std::string &message)
{
    std::string text = "the server answered " + std::to_string(status);
    // An empty message gives just "the server answered 404".
    if (!message.empty()) text += ": " + message;
    return text;
}

std::string NamingUrl(const std::string &url, const std::string &reason)
{
    return UrlForMessages(url) + ": " + reason;
}
