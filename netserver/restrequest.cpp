#include "netserver/restrequest.h"

#include <cerrno>

#include "netserver/httptransfer.h"

namespace {

// A line break in the token would start a header of its own.
bool HoldsControlCharacter(const std::string &text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

std::string ConnectFailureText(long osErrno)
{
    if (osErrno == ECONNREFUSED) return "Connection refused";
    if (osErrno == ENETUNREACH || osErrno == EHOSTUNREACH) return "Server unreachable";
    return "Could not connect to the server";
}

std::string FailureText(const TransferOutcome &outcome, const RestLimits &limits)
{
    if (outcome.tooLarge)
        return "Answer too large (more than " + std::to_string(limits.answerMaxBytes) + " bytes)";
    switch (outcome.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Host not found";
    case CURLE_COULDNT_CONNECT:
        return ConnectFailureText(outcome.osErrno);
    case CURLE_OPERATION_TIMEDOUT:
        return outcome.requestSent ? "The server did not answer in time" : "Connection timed out";
    case CURLE_URL_MALFORMAT:
        return "Malformed URL";
    case CURLE_UNSUPPORTED_PROTOCOL: // also what curl says to an answer that is not HTTP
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
        return std::string("Request failed: ") + curl_easy_strerror(outcome.code);
    }
}

} // namespace

bool RestRequest(std::string &answer, const std::string &url, const std::string &token,
                 RestMethod method, const std::string &body, const StatusSink &showStatus,
                 bool collectStream, const RestLimits &limits)
{
    answer.clear();
    showStatus("Request...");
    if (HoldsControlCharacter(token)) {
        showStatus("Invalid token: control characters are not allowed");
        return false;
    }
    TransferOutcome outcome = RunTransfer(url, token, method, body, collectStream, limits);
    const std::string code = std::to_string(outcome.status);
    if (method == rmGet && outcome.status != 0 && outcome.status != 200) {
        showStatus("Unexpected response status code: " + code);
        return false;
    }
    const bool failed = outcome.code != CURLE_OK;
    // A list cut short after its 200 would otherwise be reported as a success that shows nothing.
    const bool listCutShort = failed && method == rmGet && !collectStream;
    if (failed && (outcome.status != 200 || outcome.tooLarge || listCutShort)) {
        showStatus(FailureText(outcome, limits));
        return false;
    }
    if (outcome.status != 200) {
        showStatus("Error response code [" + code + "]!");
        return false;
    }
    // A 200 answer broken off while its body was read keeps what arrived only for a stream.
    if (!failed || collectStream) answer = std::move(outcome.body);
    showStatus("Request OK");
    return true;
}
