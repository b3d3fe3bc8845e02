/*
 * Follows one MQTT subscription with libmosquitto, turning the client's network loop by hand on
 * the caller's thread rather than in a thread of its own. FollowMqtt parses the URL, looks the
 * host up within the connect bound, starts an asynchronous connect and then calls mosquitto_loop
 * again and again. The four callbacks run inside mosquitto_loop and write what happened into a
 * Session on FollowMqtt's stack. After each turn the loop reads that Session to fail, to report
 * the granted subscription once or to time out. Messages pass from OnMessage straight to the
 * caller's onMessage during the loop.
 */
#include "netserver/mqttfollow.h"

#include <mosquitto.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "link/hostlookup.h"
#include "netserver/urls.h"

namespace {

// The longest one mosquitto_loop turn waits for traffic, so keepGoing and the connect deadline are
// checked at least this often.
constexpr int kLoopMs = 100;
// The keep-alive interval the client announces to the broker; the loop sends the pings that keep
// the connection up.
constexpr int kKeepAliveSeconds = 30;
// The CA directory that mqtts connections are verified against; no client certificate is set.
constexpr const char *kCaPath = "/etc/ssl/certs";

// Works on a copy and lowers bytes one by one; the cast to unsigned char keeps tolower defined for
// bytes above 127. For example, "ABCD" gives "abcd".
std::string Lower(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// What the callbacks tell the loop.
struct Session {
    // Points at FollowMqtt's own parameter, which lives for as long as the client does.
    const std::function<void(const std::string &, const std::string &)> *onMessage;
    std::string topic;
    // Once this is not empty, the loop ends with it after the current turn.
    std::string failure;
    bool connected = false;  // the broker accepted the connection
    bool subscribed = false; // ... and the subscription
};

// Runs when the broker's CONNACK arrives. A non-zero code is a refusal, described by mosquitto's
// own text. Subscribing here makes sure the SUBSCRIBE goes out only after the broker has accepted
// the connection.
void OnConnect(mosquitto *client, void *context, int code)
{
    auto *session = static_cast<Session *>(context);
    if (code != 0) {
        session->failure = std::string("the broker refused the connection: ") + mosquitto_connack_string(code);
        return;
    }
    session->connected = true;
    // QoS 0, and nullptr because no message id is needed to match the SUBACK.
    if (const int rc = mosquitto_subscribe(client, nullptr, session->topic.c_str(), 0); rc != MOSQ_ERR_SUCCESS)
        session->failure = std::string("cannot subscribe to ") + session->topic + ": " + mosquitto_strerror(rc);
}

// Only the first granted QoS is looked at, since OnConnect asks for one filter.
void OnSubscribe(mosquitto *, void *context, int, int count, const int *granted)
{
    auto *session = static_cast<Session *>(context);
    // 0x80: the broker refused the subscription (an ACL, a malformed filter).
    if (count < 1 || granted[0] == 0x80) session->failure = "the broker refused the subscription to " + session->topic;
    else session->subscribed = true;
}

void OnMessage(mosquitto *, void *context, const mosquitto_message *message)
{
    auto *session = static_cast<Session *>(context);
    // The payload is copied by its length, because it need not end in a zero byte and may hold
    // zero bytes itself.
    const std::string payload(static_cast<const char *>(message->payload), static_cast<size_t>(message->payloadlen));
    (*session->onMessage)(message->topic ? message->topic : "", payload);
}

// MOSQ_ERR_ERRNO means the reason lies in errno, so the reason is read from there; other codes
// have mosquitto's own text.
std::string ErrorText(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
}

// Code 0 is a disconnect the client asked for, and it is no failure. An earlier reason is kept,
// since it says more than the disconnect that followed it. The text depends on whether the broker
// had accepted the connection.
void OnDisconnect(mosquitto *, void *context, int code)
{
    auto *session = static_cast<Session *>(context);
    if (code != 0 && session->failure.empty())
        session->failure = session->connected ? "the connection to the broker was lost"
                                              : "cannot connect to the broker: " + ErrorText(code);
}

// Destroys the client on every return path of FollowMqtt.
struct ClientCleanup {
    void operator()(mosquitto *client) const { mosquitto_destroy(client); }
};

// mosquitto_lib_init must run before any client is made; call_once runs it a single time, even
// when several threads follow at once.
void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

// "{devEui}" is 8 characters long. The search resumes after the inserted EUI, so the replacement
// text is not searched again. For example, "app/{devEui}/#" with "ABCD" gives "app/abcd/#".
std::string UplinkTopic(const std::string &devEui, const std::string &configured)
{
    const std::string eui = Lower(devEui);
    if (configured.empty()) return "application/+/device/" + eui + "/event/up";
    std::string topic = configured;
    for (size_t at = topic.find("{devEui}"); at != std::string::npos; at = topic.find("{devEui}", at + eui.size()))
        topic.replace(at, 8, eui);
    return topic;
}

std::string MqttPassword(const std::string &configured)
{
    const char *password = std::getenv("LORA_MODEM_MQTT_PASSWORD");
    // A variable that is set but empty falls back to the configured password.
    return password && *password ? password : configured;
}

// Every callback is set before the connect starts, so no answer from the broker can arrive
// unhandled.
MqttEnd FollowMqtt(const MqttAccess &access,
                   const std::function<void(const std::string &topic, const std::string &payload)> &onMessage,
                   const std::function<bool()> &keepGoing, const std::function<void()> &onSubscribed,
                   long connectTimeoutMs)
{
    const auto failed = [&access](const std::string &reason) {
        return MqttEnd{false, UrlForMessages(access.url) + ": " + reason};
    };
    MqttEndpoint endpoint;
    std::string why;
    if (!ParseMqttUrl(access.url, endpoint, why)) return failed(why);
    InitOnce();
    // The session is declared before the client, so it is destroyed after it and no callback can
    // reach a dead session.
    Session session{&onMessage, access.topic, {}};
    // A null id makes mosquitto pick a random client id, which it allows only with a clean session
    // (true).
    const std::unique_ptr<mosquitto, ClientCleanup> client(mosquitto_new(nullptr, true, &session));
    if (!client) return failed("cannot start an MQTT client");
    mosquitto_connect_callback_set(client.get(), OnConnect);
    mosquitto_subscribe_callback_set(client.get(), OnSubscribe);
    mosquitto_message_callback_set(client.get(), OnMessage);
    mosquitto_disconnect_callback_set(client.get(), OnDisconnect);
    // A user from the settings wins over "user@" in the URL. An empty password is passed as none.
    const std::string user = access.user.empty() ? endpoint.user : access.user;
    if (!user.empty())
        mosquitto_username_pw_set(client.get(), user.c_str(), access.password.empty() ? nullptr : access.password.c_str());
    if (endpoint.tls) {
        if (const int rc = mosquitto_tls_set(client.get(), nullptr, kCaPath, nullptr, nullptr, nullptr);
            rc != MOSQ_ERR_SUCCESS)
            return failed("cannot set up TLS: " + ErrorText(rc));
    }
    // Not waiting in connect() for the name or the TCP connection: a resolver or a host that never
    // answers would hold the caller for minutes. The name is looked up within the bound first (the
    // client's own lookup then finds it at once); the loop below waits for the connection, the
    // broker's answer and the subscription together.
    const auto connectEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs);
    const HostAddresses addresses = ResolveBefore(endpoint.host, "", connectEnd);
    // The status of a failed lookup is a getaddrinfo code, hence gai_strerror.
    if (addresses.outcome == HostAddresses::Outcome::TimedOut)
        return failed("cannot connect to the broker: cannot resolve " + endpoint.host + " within " +
                      std::to_string(connectTimeoutMs) + " ms");
    if (addresses.outcome == HostAddresses::Outcome::Failed)
        return failed(std::string("cannot connect to the broker: ") + ::gai_strerror(addresses.status));
    // This returns before the TCP connection exists; the loop below completes the connection.
    if (const int rc = mosquitto_connect_async(client.get(), endpoint.host.c_str(), endpoint.port, kKeepAliveSeconds);
        rc != MOSQ_ERR_SUCCESS)
        return failed("cannot connect to the broker: " + ErrorText(rc));
    // Keeps onSubscribed to a single call even though the loop keeps turning.
    bool toldSubscribed = false;
    while (keepGoing()) {
        const int rc = mosquitto_loop(client.get(), kLoopMs, 1);
        // Read before rc, so a callback's more specific reason wins over the loop's return code.
        if (!session.failure.empty()) return failed(session.failure);
        if (session.subscribed && !toldSubscribed) {
            toldSubscribed = true;
            if (onSubscribed) onSubscribed();
        }
        // The deadline counts only until the subscription is granted; after that, a quiet broker
        // is fine. For example, with 5000 ms and a broker that accepts but never answers the
        // SUBSCRIBE, this gives "the broker did not answer the subscription within 5000 ms".
        if (!session.subscribed && std::chrono::steady_clock::now() >= connectEnd)
            return failed(std::string(session.connected ? "the broker did not answer the subscription"
                                                        : "cannot connect to the broker: no answer") +
                          " within " + std::to_string(connectTimeoutMs) + " ms");
        if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN)
            return failed("the connection to the broker was lost");
        if (rc != MOSQ_ERR_SUCCESS) return failed("the connection to the broker failed: " + ErrorText(rc));
    }
    // Only keepGoing ends the loop here, and this is the only path that returns ok.
    mosquitto_disconnect(client.get());
    return MqttEnd{true, {}};
}
