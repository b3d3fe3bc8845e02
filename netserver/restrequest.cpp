#include "netserver/restrequest.h"

#include "netserver/httptransfer.h"
#include "netserver/transferfailure.h"

namespace {

// Shows "Request..."; false, with the reason shown, for a token that must not be sent.
bool TokenSendable(const std::string &token, const StatusSink &showStatus)
{
    showStatus("Request...");
    if (!HoldsControlCharacter(token)) return true;
    showStatus(kInvalidTokenText);
    return false;
}

// A GET answered with a status that carries no answer.
bool UnexpectedStatus(const TransferOutcome &outcome, const StatusSink &showStatus)
{
    if (outcome.status == 0 || outcome.status == 200) return false;
    showStatus("Unexpected response status code: " + std::to_string(outcome.status));
    return true;
}

} // namespace

bool RestRequest(std::string &answer, const std::string &url, const std::string &token,
                 RestMethod method, const std::string &body, const StatusSink &showStatus,
                 bool collectStream, const RestLimits &limits)
{
    answer.clear();
    if (!TokenSendable(token, showStatus)) return false;
    TransferOutcome outcome = RunTransfer(url, token, method, body, collectStream, limits);
    const std::string code = std::to_string(outcome.status);
    if (method == rmGet && UnexpectedStatus(outcome, showStatus)) return false;
    const bool failed = outcome.code != CURLE_OK;
    // A list cut short after its 200 would otherwise be reported as a success that shows nothing.
    const bool listCutShort = failed && method == rmGet && !collectStream;
    if (failed && (outcome.status != 200 || outcome.tooLarge || listCutShort)) {
        showStatus(TransferFailureText(outcome, limits));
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

bool FollowStream(const std::string &url, const std::string &token, const StreamFollower &follower,
                  const StatusSink &showStatus, const RestLimits &limits)
{
    if (!TokenSendable(token, showStatus)) return false;
    const TransferOutcome outcome = RunTransfer(url, token, rmGet, {}, true, limits, &follower);
    if (UnexpectedStatus(outcome, showStatus)) return false;
    if (outcome.stopped) {
        showStatus("Request OK");
        return true;
    }
    showStatus(outcome.code == CURLE_OK ? kStreamClosedText : TransferFailureText(outcome, limits));
    return false;
}
