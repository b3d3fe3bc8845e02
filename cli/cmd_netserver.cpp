// ns: the network server's devices, a device's downlink queue and its events.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/follow.h"
#include "cli/interrupt.h"
#include "cli/joinwatch.h"
#include "cli/numbertext.h"
#include "cli/printable.h"
#include "cli/servercommands.h"
#include "cli/serversettings.h"
#include "device/hextext.h"
#include "netserver/devicelist.h"
#include "netserver/downlink.h"
#include "netserver/eventrecords.h"
#include "netserver/restrequest.h"
#include "netserver/serverapi.h"
#include "netserver/transferfailure.h"
#include "netserver/urls.h"

namespace {

// How often a broker that went away is asked again under --follow.
constexpr int kBrokerRetryMs = 1000;

// A DevEUI is 8 bytes, written as 16 hex digits.
constexpr size_t kDevEuiDigits = 16;

// One instance is shared by all four ns subcommands, since each binds its options into the same
// struct. The comments name the subcommands that read each field.
struct NsOptions {
    std::string url;           // empty: the settings file's, else the default
    std::string applicationId; // empty: the settings file's, else every device
    std::string api;           // empty: the settings file's, else auto
    std::string devEui;        // send and events
    std::string data;   // send
    int fPort = 3;
    bool confirmed = false;
    FollowOptions follow; // events
    double waitSeconds = 0; // events: how long the first event may take, beyond the usual 300 ms
    double forSeconds = 0;  // events over MQTT: how long to listen at most; 0: no bound
    std::string mqtt;       // events, wait-join: the broker's URL; empty: the settings file's
    double joinSeconds = 60; // wait-join: the bound
    bool abp = false;        // wait-join: the first uplink counts, there is no join
};

// An empty value and a malformed one get different messages. The EUI must be exactly 16
// characters, each a hex digit in either case. "70b3d57ed0001234" passes and is returned with its
// case unchanged, while "70b3-d57e" fails on both length and the dash.
std::string CheckedDevEui(const NsOptions &options)
{
    if (options.devEui.empty()) throw UsageError("--dev-eui is required");
    if (options.devEui.size() != kDevEuiDigits ||
        options.devEui.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw UsageError("--dev-eui must be 16 hex digits, not " + options.devEui);
    return options.devEui;
}

// Why a request failed: its URL and the transport's reason, or the status with the server's own
// words; a device the server does not have is said so in the same words by every command. A
// downlink (write) refused with 500 may be v4's answer for a device it does not have: the device
// is read back to tell.
std::string FailureText(const std::string &url, const RestReply &reply, const NetServerAccess &server,
                        const std::string &devEui, RestMethod method = rmGet)
{
    // A failed reply with status 0 or 200 gets no refusal wording. The message is the URL with the
    // transport's reason.
    if (reply.status == 0 || reply.status == 200) return Printable(NamingUrl(url, reply.failureText));
    // Every method other than GET is marked as a write, which shapes the wording RefusalText
    // gives.
    const Refusal refusal{"device", devEui, method != rmGet, reply.status, reply.serverMessage};
    std::string reason = RefusalText(refusal, {server.token});
    // v4's 401 without words may mean more than a missing device: RefusalText says what.
    const bool wordless401 = reply.status == 401 && reply.serverMessage.empty();
    // A write refused with 500 is checked by asking the server for the device. Only when
    // DeviceMissing says it is gone is the refusal text replaced by NoDeviceText. Otherwise the
    // refusal stands.
    if (method != rmGet && reply.status == 500) {
        if (DeviceMissing(server, devEui)) reason = NoDeviceText(devEui);
    } else if (DeviceNotFound(reply.status, reply.serverMessage) && !wordless401) {
        reason = "the server has no device " + devEui + " (" + reason + ")";
    }
    return Printable(NamingUrl(url, reason));
}

// What a refused device list needs to be mended.
std::string ListFailureText(const RegistryResult &result)
{
    // A list refused because the token is an API key gets instructions for giving an application
    // ID.
    if (RefusedForApiKey(result.status, result.serverMessage))
        return result.errorText + ". The token is an API key, which lists the devices of one application "
                                  "only: give --application-id N or applicationId=N under [netserver] in the "
                                  "settings file";
    // A 404 usually means a base URL that does not end in /api, so the hint is appended.
    if (result.status == 404) return result.errorText + " (the base URL normally ends in /api)";
    return result.errorText;
}

// The application ID defaults to empty, and only Devices passes its own. Send and Events get
// whatever ServerAccess finds without one. Whatever ServerAccess reports having found is printed
// as an Info line.
NetServerAccess Access(const CliContext &context, const NsOptions &options, const std::string &applicationId = {})
{
    return ServerAccess(options.url, applicationId, options.api, [&context](const std::string &found) {
        context.Info(Printable(found));
    });
}

void Devices(const CliContext &context, const NsOptions &options)
{
    // server.applicationId may come from the settings file, so the v4 check runs after
    // ServerAccess rather than on the option alone.
    const NetServerAccess server = Access(context, options, options.applicationId);
    if (server.api == NetApi::V4 && server.applicationId.empty())
        throw UsageError("ChirpStack v4 lists the devices of one application: give --application-id UUID or "
                         "applicationId=UUID under [netserver] in the settings file");
    NetDeviceListing listing;
    // The if-initializer keeps the result scoped to the check. Its error text is only needed for
    // the throw.
    if (const RegistryResult result = ListDevices(server, listing); !result.ok)
        throw CommandFailed(Printable(ListFailureText(result)));
    // Each DevEUI is printed on its own line, which suits pipes. JSON mode prints one object
    // instead.
    if (context.options.json) context.Json({{"devices", listing.devEuis}});
    else
        for (const std::string &devEui : listing.devEuis) context.Data(Printable(devEui));
}

void Send(const CliContext &context, const NsOptions &options)
{
    // The payload is parsed and checked for emptiness before the DevEUI check and before any
    // request is sent. Bad input therefore never reaches the server.
    bytes data;
    if (!HexTextToBytes(options.data, data)) throw UsageError("data must be hex bytes, not " + options.data);
    if (data.empty()) throw UsageError("no data to send");
    const std::string devEui = CheckedDevEui(options);
    const NetServerAccess server = Access(context, options);
    const std::string url = QueueUrl(server.baseUrl, devEui);
    const RestReply reply = RestCall(url, server.token, rmPost,
                                     BuildDownlinkBody(data, options.confirmed, options.fPort, server.api), false,
                                     server.limits);
    // rmPost makes FailureText treat a 500 as a possibly missing device and ask the server.
    if (!reply.ok) throw CommandFailed(FailureText(url, reply, server, devEui, rmPost));
    // "fcnt=N" from v3, "id=UUID" from v4
    const std::string queued = QueuedItemText(reply.answer, server.api);
    // The text is split at its first "=". "fcnt=12" gives {"queued": true, "fcnt": 12}, parsed as
    // a JSON number. "id=abc" gives "id": "abc", kept as a string.
    const size_t equals = queued.find('=');
    if (context.options.json) {
        nlohmann::json json = {{"queued", true}};
        const std::string member = server.api == NetApi::V4 ? "id" : "fcnt";
        // Without an "=", the member stays null, and the plain output prints no queued line.
        json[member] = nlohmann::json();
        if (equals != std::string::npos) {
            const std::string value = queued.substr(equals + 1);
            json[member] = server.api == NetApi::V4 ? nlohmann::json(value) : nlohmann::json::parse(value);
        }
        context.Json(json);
    } else if (equals != std::string::npos) {
        context.Data(Printable(queued));
    }
    context.Info("queued for " + devEui);
}

// Whole values are printed without a fraction, others with %g. -97 gives "-97" and 7.5 gives
// "7.5", while 1.23456789 is cut to six significant digits, "1.23457".
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, value == std::floor(value) ? "%.0f" : "%g", value);
    return text;
}

// An empty time or type is shown as "-". Each optional field is appended only when present, and
// data only when non-empty. A record with type "up", fCnt 5 and rssi -97 gives "TIME up fcnt=5
// rssi=-97".
std::string EventLine(const EventRecord &event)
{
    std::string line = Printable(event.time.empty() ? "-" : event.time) + " " + Printable(event.type.empty() ? "-" : event.type);
    if (event.fCnt) line += " fcnt=" + std::to_string(*event.fCnt);
    if (event.fPort) line += " fport=" + std::to_string(*event.fPort);
    if (event.rssi) line += " rssi=" + Number(*event.rssi);
    if (event.snr) line += " snr=" + Number(*event.snr);
    if (event.data && !event.data->empty()) {
        std::string hex;
        BytesToHexText(hex, *event.data, event.data->size(), "");
        line += " data=" + hex;
    }
    if (event.dataBroken) line += " data=(not base64)";
    if (!event.error.empty()) line += " error=" + Printable(event.error);
    return line;
}

// Unlike EventLine, time and type are always present, even when empty. Present data is written
// even when it is empty, and dataBroken is not reported.
nlohmann::json EventJson(const EventRecord &event)
{
    nlohmann::json json = {{"time", event.time}, {"type", event.type}};
    if (event.fCnt) json["fcnt"] = *event.fCnt;
    if (event.fPort) json["fport"] = *event.fPort;
    if (event.rssi) json["rssi"] = *event.rssi;
    if (event.snr) json["snr"] = *event.snr;
    if (event.data) {
        std::string hex;
        BytesToHexText(hex, *event.data, event.data->size(), "");
        json["data"] = hex;
    }
    if (!event.error.empty()) json["error"] = event.error;
    return json;
}

// Only a non-zero count warns, so clean streams stay silent.
void WarnBroken(const CliContext &context, size_t broken)
{
    if (broken > 0) context.Warn(std::to_string(broken) + " line(s) of the stream were no event");
}

// Prints each event as soon as its line is complete, until Ctrl-C or the end of the stream.
void FollowEvents(const CliContext &context, const std::string &url, const NetServerAccess &server,
                  const std::string &devEui)
{
    // The reader joins pieces that arrive split mid-line and returns only complete records. The
    // broken count builds up over the whole stream and is warned about once at the end.
    EventStreamReader reader;
    size_t broken = 0;
    context.jsonLines = context.options.json;
    const auto print = [&context, &broken](const EventRecords &records) {
        for (const EventRecord &event : records.events) {
            if (context.options.json) context.JsonLine({{"event", EventJson(event)}});
            else context.Data(EventLine(event));
        }
        broken += records.broken;
    };
    StreamFollower follower;
    // Each piece is printed as soon as the reader completes a line.
    follower.onData = [&reader, &print](std::string_view piece) { print(reader.Feed(piece)); };
    follower.keepGoing = [] { return !Interrupted(); };
    RestReply reply;
    CatchInterrupt();
    // This function never returns normally. After the stream ends it throws CommandFailed when
    // FollowStream did not report a stop, and Stopped otherwise.
    const bool stopped = FollowStream(url, server.token, follower, [](const std::string &) {}, server.limits, &reply);
    // A line cut off by Ctrl-C is no broken line; the last one of a stream that ended may be whole.
    if (!stopped) print(reader.Finish());
    WarnBroken(context, broken);
    if (!stopped) throw CommandFailed(FailureText(url, reply, server, devEui));
    throw Stopped("");
}

// Uplinks live from the server's MQTT integration: with --follow until Ctrl-C or --for, else
// for --wait seconds (at least the usual 300 ms) or --for, counted from the subscription: until
// then a broker that cannot be reached is no "no events".
void MqttEvents(const CliContext &context, const NsOptions &options, const MqttAccess &broker,
                const std::string &devEui)
{
    using Clock = std::chrono::steady_clock;
    // --for wins whenever it is given. Otherwise --follow gives 0, meaning no bound, and the rest
    // gives the larger of --wait and the stream-silence bound in seconds.
    const double seconds = options.forSeconds > 0 ? options.forSeconds
                           : options.follow.follow ? 0
                                                  : std::max(options.waitSeconds, kStreamSilenceMs / 1000.0);
    // The end is set only at the first subscription. A resubscription after the broker comes back
    // leaves it unchanged, so --for counts from the first one.
    std::optional<Clock::time_point> end; // once subscribed
    nlohmann::json json = nlohmann::json::array();
    size_t printed = 0;
    // JSON Lines are used only under --follow. Otherwise the events are collected in json and
    // printed as one object after the loop.
    context.jsonLines = context.options.json && options.follow.follow;
    // A payload that cannot be read is warned about and skipped. Uplinks of other devices are
    // ignored. The flush makes each line visible at once through a pipe.
    const auto onMessage = [&](const std::string &, const std::string &payload) {
        const MqttUplink uplink = ReadMqttUplink(payload);
        if (!uplink.error.empty()) return context.Warn(uplink.error);
        if (!IsUplinkOf(uplink, devEui)) return;
        ++printed;
        if (context.jsonLines) context.JsonLine({{"event", EventJson(*uplink.event)}});
        else if (context.options.json) json.push_back(EventJson(*uplink.event));
        else context.Data(EventLine(*uplink.event));
        std::fflush(stdout);
    };
    // Under --follow a broker that goes away after the subscription is waited for; the gap is noted.
    std::optional<std::string> gapFrom;
    // Text of the failure that began the current outage. NoteGap uses it when the broker is back.
    std::string lost;
    // Time of the first failure of the outage. --reconnect-wait is measured from here, not from
    // each retry.
    Clock::time_point lostAt;
    bool subscribed = false;
    // A gap is noted only when the subscription follows a loss. The first subscription just sets
    // subscribed and the end.
    const auto onSubscribed = [&] {
        subscribed = true;
        if (!end) end = Clock::now() + std::chrono::milliseconds(std::lround(seconds * 1000));
        if (!gapFrom) return;
        NoteGap(context, *gapFrom, UtcTimeNow(), lost);
        context.Info(Printable(broker.url) + ": the broker is back");
        gapFrom.reset();
    };
    CatchInterrupt();
    for (;;) {
        // Until the first subscription, end is empty and the predicate keeps going, so time spent
        // connecting does not count. seconds <= 0 never ends the wait by time.
        const MqttEnd ended = FollowMqtt(
            broker, onMessage, [&] { return !Interrupted() && (seconds <= 0 || !end || Clock::now() < *end); },
            onSubscribed);
        if (ended.ok) break;
        // Without --follow, or when the broker was never reached, the first failure ends the
        // command.
        if (!options.follow.follow || !subscribed) throw CommandFailed(Printable(ended.failure));
        if (!gapFrom) {
            gapFrom = UtcTimeNow();
            lost = Printable(ended.failure);
            lostAt = Clock::now();
            context.Info(lost + "; waiting for it to come back");
        }
        // A negative --reconnect-wait means no bound. Otherwise the outage fails once it has
        // lasted that long.
        if (options.follow.reconnectWaitSeconds >= 0 &&
            Clock::now() - lostAt >= std::chrono::duration<double>(options.follow.reconnectWaitSeconds))
            throw CommandFailed(NotBackText(lost, options.follow));
        // Retries come every kBrokerRetryMs. Ctrl-C during the pause leaves the loop, and the
        // Interrupted() check below turns that into Stopped.
        if (!PauseUnlessInterrupted(kBrokerRetryMs)) break;
    }
    if (Interrupted()) throw Stopped("");
    // The collected array is printed even when empty, as {"events": []}.
    if (context.options.json && !context.jsonLines) context.Json({{"events", json}});
    if (printed == 0 && !options.follow.follow) context.Info("no events");
}

// MQTT is used whenever BrokerAccess returns a broker. Only without one is the REST stream used,
// and ChirpStack v4 has no REST stream.
void Events(const CliContext &context, const NsOptions &options)
{
    const std::string devEui = CheckedDevEui(options);
    if (const std::optional<MqttAccess> broker = BrokerAccess(options.mqtt, devEui))
        return MqttEvents(context, options, *broker, devEui);
    NetServerAccess server = Access(context, options);
    if (server.api == NetApi::V4)
        throw UsageError(NoRestEventStreamText("--mqtt"));
    const std::string url = EventsUrl(server.baseUrl, devEui);
    if (options.follow.follow) return FollowEvents(context, url, server, devEui);
    // The server says nothing at all until it has an event to send.
    const long waitMs = std::lround(options.waitSeconds * 1000);
    if (waitMs > server.limits.streamFirstByteMs) {
        server.limits.streamTotalMs += waitMs - server.limits.streamFirstByteMs;
        server.limits.streamFirstByteMs = waitMs;
    }
    const RestReply reply = RestCall(url, server.token, rmGet, {}, true, server.limits);
    if (!reply.ok) throw CommandFailed(FailureText(url, reply, server, devEui));
    // Lines that form no event are counted, not fatal. The warning comes after the events are
    // printed.
    const EventRecords records = ReadEventRecords(reply.answer);
    nlohmann::json json = nlohmann::json::array();
    for (const EventRecord &event : records.events) {
        if (context.options.json) json.push_back(EventJson(event));
        else context.Data(EventLine(event));
    }
    if (context.options.json) context.Json({{"events", json}});
    // "no events" goes out in JSON mode as well, as an Info line next to the empty array.
    if (records.events.empty()) context.Info("no events");
    WarnBroken(context, records.broken);
}

// One device's join, as a station waits for it after restarting a modem; what the server said.
void WaitJoin(const CliContext &context, const NsOptions &options)
{
    JoinWatch watch;
    watch.devEui = CheckedDevEui(options);
    watch.abp = options.abp;
    watch.seconds = options.joinSeconds;
    watch.keepGoing = [] { return !Interrupted(); };
    CatchInterrupt();
    // The REST access is passed as a function, so it is built only if WatchJoin calls it.
    const JoinOutcome outcome = WatchJoin(options.mqtt, [&] { return Access(context, options); }, watch);
    // Only a join succeeds and only Ctrl-C stops. Every other end, such as a refusal or the bound
    // running out, fails with the outcome's text.
    switch (outcome.end) {
    case JoinOutcome::End::Joined: break;
    case JoinOutcome::End::Stopped: throw Stopped("");
    default: throw CommandFailed(Printable(outcome.text));
    }
    if (!context.options.json) return context.Data(Printable(JoinedText(outcome)));
    nlohmann::json json = {{"joined", true}, {"time", outcome.time}};
    // rssi, snr and dev_addr are added only when the outcome carries them.
    if (outcome.rssi) json["rssi"] = *outcome.rssi;
    if (outcome.snr) json["snr"] = *outcome.snr;
    if (!outcome.devAddr.empty()) json["dev_addr"] = outcome.devAddr;
    context.Json(json);
}

} // namespace

// The options struct is shared by every subcommand through one shared_ptr captured by value in
// each callback. --url, --application-id and --api are registered on ns itself.
void AddNetServerCommands(CLI::App &app, CliContext &context)
{
    auto options = std::make_shared<NsOptions>();
    CLI::App *ns = app.add_subcommand("ns", kNsSummary);
    ns->add_option("--url", options->url, "base URL of the REST API (default: the settings file's)")->type_name("URL");
    ns->add_option("--application-id", options->applicationId,
                   "list the devices of this application: a number on v3, a UUID on v4 (default: the settings "
                   "file's)")
        ->type_name("ID");
    ns->add_option("--api", options->api, "the server's API: auto (ask it), v3 or v4 (default: the settings file's, "
                                          "else auto)")
        ->check(CLI::IsMember({"auto", "v3", "v4"}))
        ->type_name("VERSION");
    // Exactly one subcommand must follow ns.
    ns->require_subcommand(1, 1);
    // fallthrough lets ns's own options appear after the subcommand's name as well.
    ns->fallthrough();
    ns->footer("The base URL, the token and the application ID come from the window's settings files,\n"
               "netserver/baseUrl, netserver/token, netserver/applicationId and netserver/api in\n"
               "/etc/xdg/lora-modem-configurator/configurator.ini, then\n"
               "~/.config/lora-modem-configurator/configurator.ini; $LORA_MODEM_TOKEN overrides the\n"
               "token. The token is never taken from an argument: other users can see those.\n"
               "A ChirpStack v3 server lists every device only to a global administrator's user token;\n"
               "an API key lists the devices of one application: set its ID. ChirpStack v4 always\n"
               "lists the devices of one application, whose ID is a UUID. With api=auto (the default)\n"
               "the server is asked once which version it runs (GET /api/tenants?limit=1).\n\n"
               "Examples:\n  lora-modem ns devices --application-id 1\n"
               "  lora-modem ns send 040331C500085A98 --dev-eui 70b3d57ed0001234 --fport 3\n"
               "  lora-modem ns events --dev-eui 70b3d57ed0001234\n"
               "  lora-modem ns events --dev-eui 70b3d57ed0001234 --follow");

    CLI::App *devices = ns->add_subcommand("devices", "List the devEUIs the server knows");
    devices->callback([&context, options] { Devices(context, *options); });

    CLI::App *send = ns->add_subcommand("send", "Queue a downlink for a device");
    send->add_option("HEX", options->data, "the data, hex bytes with or without separators")->required();
    send->add_option("--dev-eui", options->devEui, "the device, 16 hex digits")->required()->type_name("EUI");
    // The text passes through NumberOption before the 1 to 223 range check sees it.
    send->add_option("--fport", options->fPort, "LoRaWAN port, 1 to 223 (default 3)")
        ->transform(NumberOption())
        ->check(CLI::Range(1, 223))
        ->type_name("N");
    send->add_flag("--confirmed", options->confirmed, "ask the device to confirm");
    send->footer("Examples:\n  lora-modem ns send 040331C500085A98 --dev-eui 70b3d57ed0001234\n"
                 "  lora-modem ns send 01:02 --dev-eui 70b3d57ed0001234 --fport 10 --confirmed");
    send->callback([&context, options] { Send(context, *options); });

    CLI::App *events = ns->add_subcommand("events", "Print a device's events: time, type, fcnt, rssi, snr, data");
    events->add_option("--dev-eui", options->devEui, "the device, 16 hex digits")->required()->type_name("EUI");
    AddFollowOptions(*events, options->follow,
                     "keep the stream open and print each event as it arrives; over MQTT, wait for a broker "
                     "that goes away to come back",
                     "broker");
    // 0 is allowed. It still leaves the silence bound in place, since MqttEvents takes the larger
    // of the two, and REST only ever widens its limits.
    events->add_option("--wait", options->waitSeconds, "wait this long for the first event, up to 3600 (default 0.3)")
        ->check(CLI::Range(0.0, 3600.0))
        ->type_name("SECONDS");
    events->add_option("--mqtt", options->mqtt,
                       "read the uplinks from the server's MQTT broker (default: the settings file's)")
        ->type_name("URL");
    // The lower bound of 0.001 means the struct's 0 ("no bound") cannot be given on the command
    // line.
    events->add_option("--for", options->forSeconds, "over MQTT: stop after this long")
        ->check(CLI::Range(0.001, 31536000.0))
        ->type_name("SECONDS");
    events->footer("Reads the event stream until the server falls silent for 300 ms. The server sends\n"
                   "nothing until it has an event, so a device without stored events prints nothing,\n"
                   "says \"no events\" and exits 0; --wait lets the first event take longer. With --follow\n"
                   "the stream stays open and each event is printed as it arrives, until Ctrl-C or SIGTERM\n"
                   "(exit status 130 or 143) or until the server ends the stream or the connection fails\n"
                   "(exit 1, with the reason). With --json, {\"events\": [...]}; with --follow --json one\n"
                   "{\"event\": {...}} object per line (JSON Lines), and a failure adds {\"error\": ...}.\n"
                   "With an MQTT broker (--mqtt URL or netserver/mqtt in the settings file) the uplinks come\n"
                   "live from the server's MQTT integration, topic application/+/device/EUI/event/up\n"
                   "(netserver/mqtt_topic replaces it; {devEui} stands for the EUI): for --wait seconds,\n"
                   "with --follow until Ctrl-C, in either case at most --for seconds. Under --follow a\n"
                   "broker that goes away is waited for (at most --reconnect-wait seconds when given) and\n"
                   "the gap is noted: FROM gap until TO: CAUSE, with --json {\"gap\": {\"from\", \"to\",\n"
                   "\"cause\"}}, times in UTC. ChirpStack v4 has\n"
                   "no event stream over REST, only MQTT. The broker's user and password come from\n"
                   "netserver/mqtt_user and netserver/mqtt_password, the password also from\n"
                   "$LORA_MODEM_MQTT_PASSWORD, never from an argument.\n\n"
                   "Examples:\n  lora-modem ns events --dev-eui 70b3d57ed0001234\n"
                   "  lora-modem ns events --dev-eui 70b3d57ed0001234 --wait 10\n"
                   "  lora-modem ns events --dev-eui 70b3d57ed0001234 --follow\n"
                   "  lora-modem ns events --dev-eui 70b3d57ed0001234 --mqtt mqtt://10.0.0.5:1883 --follow\n"
                   "  lora-modem --json ns events --dev-eui 70b3d57ed0001234 --follow | jq -c .event");
    events->callback([&context, options] { Events(context, *options); });

    CLI::App *waitJoin = ns->add_subcommand("wait-join", "Wait for a device to join; print what the server said");
    waitJoin->add_option("--dev-eui", options->devEui, "the device, 16 hex digits")->required()->type_name("EUI");
    // This --for binds to joinSeconds, not forSeconds, so it does not share a field with events'
    // --for.
    waitJoin->add_option("--for", options->joinSeconds, "wait this long at most (default 60)")
        ->check(CLI::Range(0.001, 86400.0))
        ->type_name("SECONDS");
    waitJoin->add_option("--mqtt", options->mqtt, "the server's MQTT broker (default: the settings file's)")
        ->type_name("URL");
    waitJoin->add_flag("--abp", options->abp, "an ABP device: its first uplink shows it on the network");
    waitJoin->footer("Waits for the device's join event (OTAA) or, with --abp, its first uplink, from the\n"
                     "server's MQTT integration (topic application/+/device/EUI/event/+; netserver/mqtt_topic\n"
                     "with its last level up widened to +), else from ChirpStack v3's REST event stream.\n"
                     "Restart the modem once it waits: the server sends the join event with the first\n"
                     "uplink after the join. Joined: prints \"joined TIME rssi=R snr=S dev_addr=A\" (the\n"
                     "server's time, or when the event arrived for v3, which gives none) and exits 0. A\n"
                     "join the server refused (v4: a log event ERROR of code OTAA or UPLINK_MIC; v3: an\n"
                     "error event of type OTAA): exit 1 with the server's own words, as \"DevNonce has\n"
                     "already been used\". No join within --for: exit 1, \"did not join within N s\".\n"
                     "With --json, {\"joined\": true, \"time\", \"rssi\", \"snr\", \"dev_addr\"}.\n\n"
                     "Examples:\n  lora-modem ns wait-join --dev-eui 70b3d57ed0001234\n"
                     "  lora-modem ns wait-join --dev-eui 70b3d57ed0001234 --for 120 --mqtt mqtt://10.0.0.5:1883");
    waitJoin->callback([&context, options] { WaitJoin(context, *options); });
}
