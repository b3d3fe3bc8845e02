#include "netserver/restrequest.h"

#include "netserver/httptransfer.h"
#include "netserver/transferfailure.h"

bool RestRequest(std::string &answer, const std::string &url, const std::string &token,
                 RestMethod method, const std::string &body, const StatusSink &showStatus,
                 bool collectStream, const RestLimits &limits)
{
    answer.clear();
    showStatus("Request...");
    if (HoldsControlCharacter(token)) {
        showStatus(kInvalidTokenText);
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
