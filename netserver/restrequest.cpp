/*
 * Runs REST requests through RunTransfer and turns each transfer's outcome into a RestReply and
 * status texts. RestCall checks the token, runs one transfer and judges it. RestRequest wraps
 * RestCall with "Request..." before and one outcome text after. FollowStream hands a stream's
 * pieces to a StreamFollower and judges its end on its own terms, since a followed stream succeeds
 * only when keepGoing stopped it.
 */
#include "netserver/restrequest.h"

#include "netserver/httptransfer.h"
#include "netserver/registrationbodies.h"
#include "netserver/transferfailure.h"

namespace {

// A GET answered with a status that carries no answer.
bool UnexpectedStatus(const TransferOutcome &outcome, std::string &failureText)
{
    // Status 0 means no status line arrived; such a transfer is judged by its failure instead.
    if (outcome.status == 0 || outcome.status == 200) return false;
    failureText = "Unexpected response status code: " + std::to_string(outcome.status);
    return true;
}

// The order matters. A silent stream counts as ok before any status check. A GET with another
// status fails on that status. A broken transfer fails with its own text, unless a 200 stream body
// merely stopped early. A POST or DELETE with another status then gets "Error response code". For
// example, a completed POST answered 404 gives "Error response code [404]!".
RestReply Judged(TransferOutcome &outcome, RestMethod method, bool collectStream, const RestLimits &limits)
{
    RestReply reply;
    reply.status = outcome.status;
    // Every non-200 body is searched for the server's message, whatever the method.
    if (outcome.status != 0 && outcome.status != 200) reply.serverMessage = ServerErrorMessage(outcome.body);
    if (collectStream && outcome.silentBeforeAnswer) {
        reply.ok = reply.noEvents = true;
        return reply;
    }
    if (method == rmGet && UnexpectedStatus(outcome, reply.failureText)) return reply;
    const bool failed = outcome.code != CURLE_OK;
    // A list cut short after its 200 would otherwise be reported as a success that shows nothing.
    const bool listCutShort = failed && method == rmGet && !collectStream;
    if (failed && (outcome.status != 200 || outcome.tooLarge || listCutShort)) {
        reply.failureText = TransferFailureText(outcome, limits);
        return reply;
    }
    if (outcome.status != 200) {
        reply.failureText = "Error response code [" + std::to_string(outcome.status) + "]!";
        return reply;
    }
    // A 200 answer broken off while its body was read keeps what arrived only for a stream.
    if (!failed || collectStream) reply.answer = std::move(outcome.body);
    reply.ok = true;
    return reply;
}

} // namespace

RestReply RestCall(const std::string &url, const std::string &token, RestMethod method, const std::string &body,
                   bool collectStream, const RestLimits &limits)
{
    // A line break in the token would start a header of its own.
    if (HoldsControlCharacter(token)) return RestReply{false, false, 0, {}, kInvalidTokenText, {}};
    TransferOutcome outcome = RunTransfer(url, token, method, body, collectStream, limits);
    return Judged(outcome, method, collectStream, limits);
}

bool RestRequest(std::string &answer, const std::string &url, const std::string &token,
                 RestMethod method, const std::string &body, const StatusSink &showStatus,
                 bool collectStream, const RestLimits &limits, std::string *serverMessage)
{
    answer.clear();
    showStatus(kRequestingText);
    RestReply reply = RestCall(url, token, method, body, collectStream, limits);
    if (serverMessage) *serverMessage = reply.serverMessage;
    showStatus(!reply.ok ? reply.failureText : reply.noEvents ? kNoEventsText : kRequestOkText);
    answer = std::move(reply.answer);
    return reply.ok;
}

bool FollowStream(const std::string &url, const std::string &token, const StreamFollower &follower,
                  const StatusSink &showStatus, const RestLimits &limits, RestReply *reply)
{
    RestReply ended;
    showStatus(kRequestingText);
    if (HoldsControlCharacter(token)) {
        ended.failureText = kInvalidTokenText;
    } else {
        const TransferOutcome outcome = RunTransfer(url, token, rmGet, {}, true, limits, &follower);
        ended.status = outcome.status;
        // Another status takes the server's message. Otherwise, stopped means keepGoing ended the
        // stream, which is the only success. A clean close by the server is a failure too.
        if (UnexpectedStatus(outcome, ended.failureText)) ended.serverMessage = ServerErrorMessage(outcome.body);
        else if (outcome.stopped) ended.ok = true;
        else ended.failureText = outcome.code == CURLE_OK ? kStreamClosedText : TransferFailureText(outcome, limits);
    }
    showStatus(ended.ok ? kRequestOkText : ended.failureText);
    if (reply) *reply = ended;
    return ended.ok;
}
