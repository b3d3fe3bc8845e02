// The air between the emulators: a modem restarted on its line sends its join request or uplink
// through a gateway's UDP forwarding; the network-server emulator checks it and publishes what
// the real server publishes to a real Mosquitto broker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "emulator/air/gatewaylink.h"
#include "emulator/air/hextext.h"
#include "emulator/air/loraframes.h"
#include "emulator/netserver/airreception.h"
#include "netserver/restrequest.h"
#include "tests/emulator/emulatorline.h"
#include "tests/fixtures/mosquittobroker.h"
#include "tests/fixtures/mqttsubscriber.h"

namespace {

using Json = nlohmann::json;
using emu::ApiVersion;

const std::string kToken = "air-test-token";
const std::string kUnitEui = "70b3d57ed0001234"; // the modem's own DevEUI item
// A second registered device whose traffic only marks the end of the test's own frames; see
// UnitEventsAfterMarker.
const std::string kMarkerEui = "00000000000000ff";
const bytes kModemNwkKey = Hex("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
const bytes kModemAppKey = Hex("2B 7E 15 16 28 AE D2 A6 AB F7 15 88 09 CF 4F 3C");
const bytes kMarkerKey = Hex("0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 01 00");
// kRestart is the request written to the modem's line on each restart, and kStatusOk is the answer
// it must give every time.
const bytes kRestart = Hex("55 2B C0 05 08 48 01 55 AA 15 9F 32");
const bytes kStatusOk = Hex("55 2B C0 06 05 00 CB 49 11");

using air::HexText;

// One event the unit's device is expected to get: the event's name, a member and its value.
struct Expected {
    std::string event;
    std::string member;
    std::string value;
};

struct AirCase {
    const char *name;
    ApiVersion version;
    // Registers the unit with an ABP activation instead of OTAA keys, and gives the modem's item
    // 194 a 0 instead of 1.
    bool abp = false;
    // The V4 cases that pass App here expect a MIC failure to be logged, and the V3 one expects no
    // event at all.
    emu::JoinKey joinKey = emu::JoinKey::Nwk;
    // When false, the modem gets no air callback, so none of its frames reach the gateway.
    bool air = true;             // the modem's radio is heard by the gateway
    // Restarts after the first repeat the nonce, since it is set to 7 before each one.
    int restarts = 1;            // each with the same DevNonce
    bool flushBeforeLast = false; // v4's DevNonce flush before the last restart
    // The last key of the unit's ABP activation. The WrongSessionKey cases register the AppKey
    // here instead of the NwkKey.
    std::string registeredFNwkSIntKey = HexText(kModemNwkKey);
    // The unit's events in the order they arrive; empty when nothing must be published for the
    // unit.
    std::vector<Expected> expected;
    // Only V3JsonMarshalerJoins picks Json, which expects different text for the same byte fields.
    emu::V3Marshaler marshaler = emu::V3Marshaler::JsonV3;
};

// The types of the events a v3 device's REST event stream holds, in order.
std::vector<std::string> StreamTypes(const std::string &baseUrl, const std::string &devEui)
{
    // Asks for the stream with the same token the v3 server was built with.
    const RestReply reply = RestCall(baseUrl + "/devices/" + devEui + "/events", kToken, rmGet, "", true);
    EXPECT_TRUE(reply.ok) << reply.failureText;
    std::vector<std::string> types;
    size_t start = 0;
    // The answer holds one JSON object per newline-ended line, and each one's result.type is
    // taken. Text after the last newline is not read.
    for (size_t end; (end = reply.answer.find('\n', start)) != std::string::npos; start = end + 1)
        types.push_back(Json::parse(reply.answer.substr(start, end - start))["result"]["type"]);
    return types;
}

class Air : public EmulatorLine, public testing::WithParamInterface<AirCase> {
protected:
    void SetUp() override
    {
        // A broker that fails to start skips the test rather than failing it.
        if (!broker.Start()) GTEST_SKIP() << "mosquitto is not installed (scripts/setup-deps installs it)";
        // Subscribes before anything is sent, so the first event isn't missed.
        ASSERT_TRUE(subscriber.Subscribe(broker.Port(), "application/#"));
        std::string why;
        ASSERT_TRUE(publisher.Connect(broker.Url(), why)) << why;
        // Order matters: the reception binds an ephemeral port on loopback, and the gateway is
        // then opened to the port it got.
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(reception.Start({"127.0.0.1", 0}, why)) << why;
        ASSERT_TRUE(gateway.Open({"127.0.0.1", reception.Port()}, why)) << why;
    }

    std::vector<emu::EmuDevice> Devices() const
    {
        emu::EmuDevice unit{kUnitEui, "unit-1", {}};
        // Both branches use the same modem keys the test writes into the modem, so only the case's
        // registered key can differ.
        if (GetParam().abp)
            unit.activation = emu::EmuActivation{"26011f2a", HexText(kModemAppKey), HexText(kModemNwkKey),
                                                 HexText(kModemNwkKey), GetParam().registeredFNwkSIntKey};
        else
            unit.keys = emu::EmuKeys{HexText(kModemNwkKey), HexText(kModemAppKey)};
        emu::EmuDevice marker{kMarkerEui, "marker", {}};
        // The marker's single key serves as both of its OTAA keys, matching the key its join
        // request is signed with.
        marker.keys = emu::EmuKeys{HexText(kMarkerKey), HexText(kMarkerKey)};
        return {unit, marker};
    }

    // A join of another device, forwarded after everything the test sent: once its events are
    // in, the server has dealt with every frame before it.
    std::vector<MqttSubscriber::Message> UnitEventsAfterMarker()
    {
        // A join request whose second argument matches kMarkerEui, with nonce 1. It is sent after
        // all the unit's frames, so its events come last.
        gateway.Forward(air::JoinRequest(bytes(8, 0), Hex("00 00 00 00 00 00 00 FF"), 1, kMarkerKey));
        // Waits for one more message at a time. It stops once the latest one is the marker's up
        // event, or once WaitFor returns fewer than asked.
        for (size_t count = 1;; ++count) {
            const std::vector<MqttSubscriber::Message> got = subscriber.WaitFor(count);
            if (got.size() < count) break;
            if (got.back().topic.find(kMarkerEui) != std::string::npos &&
                got.back().topic.ends_with("/event/up"))
                break;
        }
        std::vector<MqttSubscriber::Message> unit;
        // Keeps the unit's messages in the order received, dropping the marker's.
        for (const MqttSubscriber::Message &message : subscriber.Received())
            if (message.topic.find(kUnitEui) != std::string::npos) unit.push_back(message);
        return unit;
    }

    MosquittoBroker broker;
    MqttSubscriber subscriber;
    emu::UplinkPublisher publisher;
    // v4 takes the token with a Bearer prefix and v3 the bare token. Members are built in
    // declaration order, so server and publisher exist before reception is given them.
    emu::NetServerEmulator server{GetParam().version == ApiVersion::V4 ? "Bearer " + kToken : kToken, Devices(),
                                  emu::TokenKind::AdminUser, GetParam().version};
    emu::AirReception reception{server, &publisher, GetParam().marshaler};
    air::GatewayLink gateway;
};

TEST_P(Air, RestartedModemIsHeardAsTheServerHearsIt)
{
    const AirCase &given = GetParam();
    // Item 194 gets 0 for ABP and 1 for OTAA. Items 200 and 201 get the same AppKey and NwkKey the
    // server holds for the unit.
    modem.SetItem(194, {uint8_t(given.abp ? 0 : 1)});
    modem.SetItem(200, kModemAppKey);
    modem.SetItem(201, kModemNwkKey);
    // The frame goes straight to the gateway, which forwards it over UDP to the reception.
    if (given.air) modem.SetAir([this](const bytes &frame) { gateway.Forward(frame); }, given.joinKey);
    for (int restart = 1; restart <= given.restarts; ++restart) {
        // Only before the last restart: the server forgets the used nonces, so the repeated nonce
        // 7 is accepted again. V4FlushedDevNonceJoinsAgain expects addresses 01000001 and then
        // 01000002.
        if (restart == given.restarts && given.flushBeforeLast) {
            const RestReply flushed =
                RestCall(server.BaseUrl() + "/devices/" + kUnitEui + "/dev-nonces", "Bearer " + kToken, rmDelete, "");
            ASSERT_TRUE(flushed.ok) << flushed.failureText;
            // A successful flush answers with an empty JSON object.
            EXPECT_EQ(flushed.answer, "{}");
        }
        // Set before every restart, so each restart sends nonce 7. Without a flush, the
        // reused-nonce cases expect a log or error event after the first join and uplink.
        modem.SetNextDevNonce(7);
        ASSERT_EQ(Exchange(kRestart), kStatusOk);
    }

    const std::vector<MqttSubscriber::Message> events = UnitEventsAfterMarker();
    // The count is checked first, so an extra or missing event fails before any payload is read.
    ASSERT_EQ(events.size(), given.expected.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const Expected &expected = given.expected[i];
        // v4 gives the demo application "1" its UUID.
        const std::string application = given.version == ApiVersion::V4 ? emu::kDemoApplicationUuid : "1";
        EXPECT_EQ(events[i].topic, "application/" + application + "/device/" + kUnitEui + "/event/" + expected.event);
        const Json payload = Json::parse(events[i].payload);
        // expected.member is a JSON pointer such as /rxInfo/0/rssi.
        const Json &member = payload[Json::json_pointer(expected.member)];
        // Strings compare by their content and other values by their JSON dump, so an rssi of -61
        // matches "-61" and an fCnt of 0 matches "0".
        EXPECT_EQ(member.is_string() ? member.get<std::string>() : member.dump(), expected.value) << events[i].payload;
    }
    // Only v3 is checked for a REST event stream. Its types must equal the published events' names
    // in the same order.
    if (given.version == ApiVersion::V3) {
        std::vector<std::string> published;
        for (const Expected &expected : given.expected) published.push_back(expected.event);
        EXPECT_EQ(StreamTypes(server.BaseUrl(), kUnitEui), published) << "the REST event stream holds the same";
    }
}

// The description v4 logs for a join request whose MIC does not check.
const std::string kMicText = "MIC of join-request is invalid, make sure keys are correct";

// The same faults show differently per version: for the App root key, v4 logs the failure and v3
// reports nothing. For a wrong ABP session key, v4 drops the uplink silently and v3 publishes an
// error. Each instance is named after its case's name.
INSTANTIATE_TEST_SUITE_P(
    Emulators, Air,
    testing::Values(
        AirCase{"V4OtaaJoins", ApiVersion::V4, false, emu::JoinKey::Nwk, true, 1, false, HexText(kModemNwkKey),
                {{"join", "/devAddr", "01000001"}, {"up", "/devAddr", "01000001"}}},
        AirCase{"V4FirstUplinkHasTheGatewaysSignal", ApiVersion::V4, false, emu::JoinKey::Nwk, true, 1, false,
                HexText(kModemNwkKey), {{"join", "/deviceInfo/devEui", kUnitEui}, {"up", "/rxInfo/0/rssi", "-61"}}},
        AirCase{"V3OtaaJoins", ApiVersion::V3, false, emu::JoinKey::Nwk, true, 1, false, HexText(kModemNwkKey),
                {{"join", "/devAddr", "01000001"}, {"up", "/rxInfo/0/loRaSNR", "7.5"}}},
        AirCase{"V3JsonMarshalerJoins", ApiVersion::V3, false, emu::JoinKey::Nwk, true, 1, false,
                HexText(kModemNwkKey), {{"join", "/devAddr", "AQAAAQ=="}, {"up", "/devEUI", "cLPVftAAEjQ="}},
                emu::V3Marshaler::Json},
        AirCase{"V4AbpFirstUplink", ApiVersion::V4, true, emu::JoinKey::Nwk, true, 1, false, HexText(kModemNwkKey),
                {{"up", "/data", "AQI="}}},
        AirCase{"V3AbpFirstUplink", ApiVersion::V3, true, emu::JoinKey::Nwk, true, 1, false, HexText(kModemNwkKey),
                {{"up", "/data", "AQI="}}},
        AirCase{"V4CgpZbcFxMxipDtgJztatFlvIia", ApiVersion::V4, false, emu::JoinKey::App, true, 1, false,
                HexText(kModemNwkKey), {{"log", "/description", kMicText}}},
        AirCase{"V4MicFailureIsLoggedAsUplinkMic", ApiVersion::V4, false, emu::JoinKey::App, true, 1, false,
                HexText(kModemNwkKey), {{"log", "/code", "UPLINK_MIC"}}},
        AirCase{"V3AppKeyAsRootKeyIsNotReported", ApiVersion::V3, false, emu::JoinKey::App, true, 1, false,
                HexText(kModemNwkKey), {}},
        AirCase{"V4ReusedDevNonce", ApiVersion::V4, false, emu::JoinKey::Nwk, true, 2, false, HexText(kModemNwkKey),
                {{"join", "/devAddr", "01000001"},
                 {"up", "/fCnt", "0"},
                 {"log", "/description", "DevNonce has already been used"}}},
        AirCase{"V4ReusedDevNonceIsNamed", ApiVersion::V4, false, emu::JoinKey::Nwk, true, 2, false,
                HexText(kModemNwkKey),
                {{"join", "/regionConfigId", "eu868"}, {"up", "/fPort", "3"}, {"log", "/context/dev_nonce", "7"}}},
        AirCase{"V3ReusedDevNonce", ApiVersion::V3, false, emu::JoinKey::Nwk, true, 2, false, HexText(kModemNwkKey),
                {{"join", "/devAddr", "01000001"},
                 {"up", "/fCnt", "0"},
                 {"error", "/error", "validate dev-nonce error"}}},
        AirCase{"V4FlushedDevNonceJoinsAgain", ApiVersion::V4, false, emu::JoinKey::Nwk, true, 2, true,
                HexText(kModemNwkKey),
                {{"join", "/devAddr", "01000001"}, {"up", "/fCnt", "0"}, {"join", "/devAddr", "01000002"},
                 {"up", "/fCnt", "0"}}},
        AirCase{"V4AirOff", ApiVersion::V4, false, emu::JoinKey::Nwk, false, 1, false, HexText(kModemNwkKey), {}},
        AirCase{"V3AirOff", ApiVersion::V3, false, emu::JoinKey::Nwk, false, 1, false, HexText(kModemNwkKey), {}},
        AirCase{"V4AbpWrongSessionKeyIsDropped", ApiVersion::V4, true, emu::JoinKey::Nwk, true, 1, false,
                HexText(kModemAppKey), {}},
        AirCase{"V3AbpWrongSessionKey", ApiVersion::V3, true, emu::JoinKey::Nwk, true, 1, false, HexText(kModemAppKey),
                {{"error", "/error", "invalid MIC"}}}),
    [](const testing::TestParamInfo<AirCase> &info) { return std::string(info.param.name); });

} // namespace
