#include "netserver/httptransfer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Without a stream, curl's own time-outs wake the wait; this only caps an idle wait.
constexpr int kIdleWaitMs = 1000;

struct EasyCleanup {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

// One easy handle driven through a multi handle, so that the wait for data can be cut to the
// silence limit of a stream (curl_easy_perform wakes only about once a second when idle).
class Driver {
public:
    explicit Driver(CURL *handle) : multi(curl_multi_init()), easy(handle)
    {
        if (multi) added = curl_multi_add_handle(multi, easy) == CURLM_OK;
    }
    ~Driver()
    {
        if (added) curl_multi_remove_handle(multi, easy);
        if (multi) curl_multi_cleanup(multi);
    }
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    bool Ready() const { return added; }
    bool Perform(int &running) { return curl_multi_perform(multi, &running) == CURLM_OK; }
    void Wait(int ms) { curl_multi_poll(multi, nullptr, 0, ms, nullptr); }

    CURLcode Result()
    {
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE) return message->data.result;
        return CURLE_OUT_OF_MEMORY; // the multi handle broke down before the transfer ended
    }

private:
    CURLM *multi;
    CURL *easy;
    bool added = false;
};

struct Receiver {
    CURL *easy = nullptr;
    const StreamFollower *follower = nullptr;
    std::string body;
    size_t maxBytes = 0;
    bool stream = false;
    bool tooLarge = false;
    bool anyByte = false; // of the answer, its status line included
    Clock::time_point lastByte;
};

// Returning less than count stops the transfer.
size_t OnBody(char *data, size_t, size_t count, void *user)
{
    Receiver &receiver = *static_cast<Receiver *>(user);
    receiver.lastByte = Clock::now();
    receiver.anyByte = true;
    if (receiver.follower) {
        long status = 0;
        curl_easy_getinfo(receiver.easy, CURLINFO_RESPONSE_CODE, &status);
        // Only the stream itself goes to the follower; an error answer is kept for its status.
        if (status == 200) {
            receiver.follower->onData(std::string_view(data, count));
            return count;
        }
    }
    const size_t room = receiver.maxBytes - receiver.body.size();
    if (count > room) {
        if (receiver.stream)
            receiver.body.append(data, room);
        else
            receiver.tooLarge = true;
        return 0;
    }
    receiver.body.append(data, count);
    return count;
}

size_t OnHeader(char *, size_t, size_t count, void *user)
{
    Receiver &receiver = *static_cast<Receiver *>(user);
    receiver.lastByte = Clock::now();
    receiver.anyByte = true;
    return count;
}

bool CurlReady()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

bool Append(HeaderList &list, const std::string &line)
{
    curl_slist *longer = curl_slist_append(list.get(), line.c_str());
    if (!longer) return false;
    list.release();
    list.reset(longer);
    return true;
}

// "Name:" with nothing after it would remove a header; "Name;" sends it with an empty value.
// "Content-Type:" and "Expect:" remove what curl would add to a POST on its own.
bool BuildHeaders(HeaderList &list, const std::string &token, RestMethod method)
{
    const std::string authorization =
        token.empty() ? "Grpc-Metadata-Authorization;" : "Grpc-Metadata-Authorization: " + token;
    return Append(list, "Accept: application/json") && Append(list, authorization) &&
           (method != rmPost || (Append(list, "Content-Type:") && Append(list, "Expect:")));
}

void SetOptions(CURL *easy, const std::string &url, RestMethod method, const std::string &body,
                bool collectStream, const RestLimits &limits, curl_slist *headers, Receiver &receiver)
{
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_PROXY, ""); // no proxy from the environment: it would see the token
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    const long totalMs = receiver.follower ? 0L : collectStream ? limits.streamTotalMs : limits.requestTimeoutMs;
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, totalMs);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &receiver);
    if (method == rmPost) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (method == rmDelete) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    }
    if (collectStream) curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // A followed stream may stay silent for hours; a peer that vanished must still end it.
    if (receiver.follower) curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
}

bool RequestSent(CURL *easy)
{
    curl_off_t sentAfterUs = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sentAfterUs);
    return sentAfterUs > 0;
}

enum class DriveEnd { Done, FellSilent, Stopped };

// Runs the transfer until curl ends it, a stream falls silent for limits.streamSilenceMs (before
// its first byte: limits.streamFirstByteMs) or a follower stops it. The silence is counted from the
// last byte received, or from the moment the request went out. A follower is asked between waits
// of at most kFollowCheckMs.
DriveEnd Drive(Driver &driver, CURL *easy, bool collectStream, const RestLimits &limits, Receiver &receiver)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    std::optional<Clock::time_point> sentAt;
    bool toldSent = false;
    for (;;) {
        int running = 0;
        if (!driver.Perform(running) || running == 0) return DriveEnd::Done;
        int waitMs = kIdleWaitMs;
        if (receiver.follower) {
            if (receiver.follower->onSent && !toldSent && RequestSent(easy)) {
                toldSent = true;
                receiver.follower->onSent();
            }
            if (!receiver.follower->keepGoing()) return DriveEnd::Stopped;
            waitMs = kFollowCheckMs;
        } else if (collectStream) {
            if (!sentAt && RequestSent(easy)) sentAt = Clock::now();
            if (sentAt) {
                const auto quietMs =
                    duration_cast<milliseconds>(Clock::now() - std::max(*sentAt, receiver.lastByte)).count();
                const long silenceMs = receiver.anyByte ? limits.streamSilenceMs : limits.streamFirstByteMs;
                if (quietMs >= silenceMs) return DriveEnd::FellSilent;
                waitMs = static_cast<int>(std::min<long>(silenceMs - quietMs, kIdleWaitMs));
            }
        }
        driver.Wait(waitMs);
    }
}

} // namespace

TransferOutcome RunTransfer(const std::string &url, const std::string &token, RestMethod method,
                            const std::string &body, bool collectStream, const RestLimits &limits,
                            const StreamFollower *follower)
{
    TransferOutcome outcome;
    HeaderList headers;
    EasyHandle easy(CurlReady() ? curl_easy_init() : nullptr);
    if (!easy || !BuildHeaders(headers, token, method)) {
        outcome.code = CURLE_OUT_OF_MEMORY;
        return outcome;
    }
    Receiver receiver;
    receiver.easy = easy.get();
    receiver.follower = follower;
    receiver.maxBytes = collectStream && !follower ? limits.streamMaxBytes : limits.answerMaxBytes;
    receiver.stream = collectStream && !follower;
    receiver.lastByte = Clock::now();
    SetOptions(easy.get(), url, method, body, collectStream, limits, headers.get(), receiver);

    Driver driver(easy.get());
    if (!driver.Ready()) {
        outcome.code = CURLE_OUT_OF_MEMORY;
        return outcome;
    }
    const DriveEnd end = Drive(driver, easy.get(), collectStream, limits, receiver);
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &outcome.status);
    curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &outcome.osErrno);
    outcome.requestSent = RequestSent(easy.get());
    if (end == DriveEnd::FellSilent) {
        outcome.code = outcome.status == 0 ? CURLE_OPERATION_TIMEDOUT : CURLE_OK;
        outcome.silentBeforeAnswer = !receiver.anyByte;
    }
    else if (end == DriveEnd::Stopped)
        outcome.stopped = true;
    else
        outcome.code = driver.Result();
    outcome.tooLarge = receiver.tooLarge;
    outcome.body = std::move(receiver.body);
    return outcome;
}
