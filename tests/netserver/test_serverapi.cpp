// The same calls spoken to a v3 and a v4 server: exact paths and bodies on the wire, the answers
// read back, and the one request that tells the versions apart.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "emulator/netserver/netserveremulator.h"
#include "netserver/apiprobe.h"
#include "netserver/deviceregistry.h"

namespace {

// The stored token keeps its "Bearer " prefix; each emulator is built with this same string, and
// the probe test cuts the prefix off before it compares the header the client sent.
const std::string kToken = "Bearer api-test-token";
// A device EUI that the emulator's demo set already holds: ReadsTheNestedDevice reads it back as
// modem-1, and DuplicateIs500 fails to create it again.
const std::string kKnown = "0102030405060708";
// Device profile ID put into create bodies; CleanPathTest also registers it on the emulator so
// that a read of the profile finds it.
const std::string kProfile = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
// One key string serves for every session and root key, so the expected bodies are built by simple
// concatenation.
const std::string kKey = "000102030405060708090a0b0c0d0e0f";
// The v4 application ID comes from the emulator's demo set; on v3 the same calls use "1".
const std::string kApp4 = emu::kDemoApplicationUuid;

// One wire expectation: the client call to make against a server of the given version, and the
// exact method, target and body the emulator must record. Bodies are compared as strings, so
// member order and spelling both count.
struct WireCase {
    const char *name;
    emu::ApiVersion version;
    // Receives an access already pointed at the running emulator and set to the client API that
    // matches its version.
    std::function<RegistryResult(const NetServerAccess &)> call;
    std::string method;
    std::string target;
    std::string body;
};

// Lets gtest print a case by its name in failure output instead of dumping its bytes.
std::ostream &operator<<(std::ostream &out, const WireCase &c) { return out << c.name; }

// Any value other than V4 maps to V3, so the client is told to speak the emulator's own version.
NetApi ClientApi(emu::ApiVersion version)
{
    return version == emu::ApiVersion::V4 ? NetApi::V4 : NetApi::V3;
}

// Creates a device that is not among the demo devices, with the application ID form the access's
// version expects.
RegistryResult Create(const NetServerAccess &a)
{
    // v3 names applications by number, v4 by UUID.
    const std::string app = a.api == NetApi::V4 ? kApp4 : "1";
    return CreateDevice(a, NetDevice{"a1b2c3d4e5f60718", "unit-7", app, kProfile, "line 2"});
}

// The EUI is not among the demo devices (an admin read of it gets 404), so the read fails; the
// failure cases check how each token kind reports it.
RegistryResult ReadMissingDevice(const NetServerAccess &a)
{
    NetDevice device;
    return ReadDevice(a, "2122232425262728", device);
}

RegistryResult Activate(const NetServerAccess &a)
{
    // Both key arguments get the same key; the expected activation bodies show that value in all
    // four session-key members.
    return ActivateDevice(a, ActivationFromModem(kKnown, "26011bda", kKey, kKey));
}

RegistryResult Queue(const NetServerAccess &a)
{
    std::string queued;
    // Two payload bytes, confirmed, on port 3; the returned queue item identifier goes into
    // queued, which this helper drops.
    return QueueDownlink(a, kKnown, {0x01, 0x02}, true, 3, queued);
}

RegistryResult List(const NetServerAccess &a)
{
    // Sets the application ID on a copy, leaving the caller's access as it was; without one, v4
    // answers 400 (see ListWithoutApplication).
    NetServerAccess application = a;
    application.applicationId = a.api == NetApi::V4 ? kApp4 : "1";
    NetDeviceListing listing;
    return ListDevices(application, listing);
}

class WireTest : public testing::TestWithParam<WireCase> {};

TEST_P(WireTest, EachVersionGetsItsOwnPathAndBody)
{
    // A fresh emulator per case, so its request log holds only what this one call sent.
    emu::NetServerEmulator server(kToken, emu::DemoDevices(), emu::TokenKind::AdminUser, GetParam().version);
    ASSERT_TRUE(server.Start());
    const NetServerAccess access{server.BaseUrl(), kToken, RestLimits{}, {}, ClientApi(GetParam().version)};
    const RegistryResult result = GetParam().call(access);
    EXPECT_TRUE(result.ok) << result.errorText;
    const std::vector<emu::RecordedRequest> requests = server.Requests();
    // Exactly one request per call: a call that sends two requests fails here, and the assertion
    // also guards the indexing below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, GetParam().method);
    EXPECT_EQ(requests[0].target, GetParam().target);
    EXPECT_EQ(requests[0].body, GetParam().body);
}

// Expected v3 activation body; it differs from the v4 body only in the member name devEUI.
const std::string kActivation3 =
    R"({"deviceActivation":{"devEUI":"0102030405060708","devAddr":"26011bda","appSKey":")" + kKey +
    R"(","nwkSEncKey":")" + kKey + R"(","sNwkSIntKey":")" + kKey + R"(","fNwkSIntKey":")" + kKey +
    R"(","fCntUp":0,"nFCntDown":0,"aFCntDown":0}})";
// Identical to the v3 body except for devEui, the spelling v4 uses.
const std::string kActivation4 =
    R"({"deviceActivation":{"devEui":"0102030405060708","devAddr":"26011bda","appSKey":")" + kKey +
    R"(","nwkSEncKey":")" + kKey + R"(","sNwkSIntKey":")" + kKey + R"(","fNwkSIntKey":")" + kKey +
    R"(","fCntUp":0,"nFCntDown":0,"aFCntDown":0}})";

INSTANTIATE_TEST_SUITE_P(
    ServerApi, WireTest,
    testing::Values(
        WireCase{"ListV3", emu::ApiVersion::V3, List, "GET", "/api/devices?limit=1000&applicationID=1", ""},
        WireCase{"ListV4", emu::ApiVersion::V4, List, "GET", "/api/devices?limit=1000&applicationId=" + kApp4, ""},
        WireCase{"QueueV3", emu::ApiVersion::V3, Queue, "POST", "/api/devices/" + kKnown + "/queue",
                 R"({"deviceQueueItem":{"confirmed":true,"data":"AQI=","fPort":3}})"},
        WireCase{"QueueV4", emu::ApiVersion::V4, Queue, "POST", "/api/devices/" + kKnown + "/queue",
                 R"({"queueItem":{"confirmed":true,"fPort":3,"data":"AQI="}})"},
        WireCase{"CreateV3", emu::ApiVersion::V3, Create, "POST", "/api/devices",
                 R"({"device":{"devEUI":"a1b2c3d4e5f60718","name":"unit-7","applicationID":"1","deviceProfileID":")" +
                     kProfile + R"(","description":"line 2"}})"},
        WireCase{"CreateV4", emu::ApiVersion::V4, Create, "POST", "/api/devices",
                 R"({"device":{"devEui":"a1b2c3d4e5f60718","name":"unit-7","description":"line 2","applicationId":")" +
                     kApp4 + R"(","deviceProfileId":")" + kProfile + R"("}})"},
        WireCase{"KeysV4", emu::ApiVersion::V4,
                 [](const NetServerAccess &a) { return SetDeviceKeys(a, kKnown, {kKey, kKey}); }, "POST",
                 "/api/devices/" + kKnown + "/keys", R"({"deviceKeys":{"nwkKey":")" + kKey + R"(","appKey":")" + kKey + R"("}})"},
        WireCase{"ActivateV3", emu::ApiVersion::V3, Activate, "POST", "/api/devices/" + kKnown + "/activate", kActivation3},
        WireCase{"ActivateV4", emu::ApiVersion::V4, Activate, "POST", "/api/devices/" + kKnown + "/activate", kActivation4},
        WireCase{"DeleteV4", emu::ApiVersion::V4, [](const NetServerAccess &a) { return DeleteDevice(a, kKnown); },
                 "DELETE", "/api/devices/" + kKnown, ""}),
    [](const testing::TestParamInfo<WireCase> &info) { return std::string(info.param.name); });

TEST(ServerApiV4, ReadsTheNestedDeviceAndTheQueueItemId)
{
    emu::NetServerEmulator server(kToken, emu::DemoDevices(), emu::TokenKind::AdminUser, emu::ApiVersion::V4);
    ASSERT_TRUE(server.Start());
    const NetServerAccess access{server.BaseUrl(), kToken, RestLimits{}, {}, NetApi::V4};
    NetDevice device;
    // ReadDevice must unpack v4's nested device answer; the demo device comes back with its
    // application and profile IDs and an empty description.
    ASSERT_TRUE(ReadDevice(access, "0102030405060708", device).ok);
    EXPECT_EQ(device, (NetDevice{kKnown, "modem-1", kApp4, emu::kDemoProfileId, ""}));
    std::string queued;
    ASSERT_TRUE(QueueDownlink(access, kKnown, {0x01}, false, 1, queued).ok);
    // The client reports the queue item as "id=" followed by the identifier the emulator assigned.
    EXPECT_EQ(queued, "id=9b1e5a3c-0d4f-4e2a-8c61-000000000001");
}

// What v4 answers where v3 would have answered otherwise, as the client reports it.
struct V4FailureCase {
    const char *name;
    emu::TokenKind kind;
    std::function<RegistryResult(const NetServerAccess &)> call;
    // The HTTP status the failed result must carry.
    long status;
    std::string text; // %U: the base URL
    bool notFound;    // DeviceNotFound holds
};

std::ostream &operator<<(std::ostream &out, const V4FailureCase &c) { return out << c.name; }

class V4FailureTest : public testing::TestWithParam<V4FailureCase> {};

TEST_P(V4FailureTest, StatusAndMessageAsTheProxySendsThem)
{
    // The token kind is the per-case variable: the same token string is treated by the emulator as
    // an admin, tenant, read-only, other-tenant or revoked key.
    emu::NetServerEmulator server(kToken, emu::DemoDevices(), GetParam().kind, emu::ApiVersion::V4);
    ASSERT_TRUE(server.Start());
    const NetServerAccess access{server.BaseUrl(), kToken, RestLimits{}, {}, NetApi::V4};
    const RegistryResult result = GetParam().call(access);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, GetParam().status);
    std::string text = GetParam().text;
    // The expected text marks with %U where the running emulator's base URL belongs, since that
    // URL comes from the live server.
    text.replace(text.find("%U"), 2, server.BaseUrl());
    EXPECT_EQ(result.errorText, text);
    // Checks the client's classification from status and server message, not from errorText. v4
    // answers 401 both when a device is missing and when the token may not touch it, so those 401
    // cases count as not found, while the 401 about the bearer format does not.
    EXPECT_EQ(DeviceNotFound(result.status, result.serverMessage), GetParam().notFound);
}

INSTANTIATE_TEST_SUITE_P(
    ServerApi, V4FailureTest,
    testing::Values(
        V4FailureCase{"DuplicateIs500", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          // kKnown already exists among the demo devices, so v4 reports the
                          // duplicate as 500 carrying the database's words.
                          return CreateDevice(a, NetDevice{kKnown, "again", kApp4, kProfile, ""});
                      },
                      500,
                      "Creating device 0102030405060708 failed: %U/devices: the server answered 500: duplicate key "
                      "value violates unique constraint \"device_pkey\"",
                      false},
        V4FailureCase{"ListWithoutApplication", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          // No application ID is set on this access, and v4 rejects the empty
                          // value with a length error.
                          NetDeviceListing listing;
                          return ListDevices(a, listing);
                      },
                      400,
                      "Listing the devices failed: %U/devices?limit=1000: the server answered 400: invalid length: "
                      "expected length 32 for simple format, found 0",
                      false},
        V4FailureCase{"MissingToAnAdmin", emu::TokenKind::AdminUser,
                      ReadMissingDevice,
                      404,
                      "Reading device 2122232425262728 failed: %U/devices/2122232425262728: the server answered 404: "
                      "Object does not exist (id: 2122232425262728)",
                      true},
        V4FailureCase{"WriteToAMissingDeviceWithATenantKey", emu::TokenKind::ApiKey,
                      [](const NetServerAccess &a) { return DeleteDevice(a, "2122232425262728"); }, 401,
                      "Deleting device 2122232425262728 failed: %U/devices/2122232425262728: the server answered 401: "
                      "the token is not allowed to do this (read-only key, another tenant's key, or a revoked token)",
                      true},
        V4FailureCase{"ReadOfAMissingDeviceWithATenantKey", emu::TokenKind::ApiKey,
                      ReadMissingDevice,
                      401,
                      "Reading device 2122232425262728 failed: %U/devices/2122232425262728: the server answered 401: "
                      "not found or not allowed (the server has no device 2122232425262728, or the token may not "
                      "read it)",
                      true},
        V4FailureCase{"ReadOnlyKeyCreates", emu::TokenKind::ReadOnlyKey, Create, 401,
                      "Creating device a1b2c3d4e5f60718 failed: %U/devices: the server answered 401: the token is not "
                      "allowed to do this (read-only key, another tenant's key, or a revoked token)",
                      true},
        V4FailureCase{"ReadOnlyKeyReads", emu::TokenKind::ReadOnlyKey,
                      ReadMissingDevice,
                      401,
                      "Reading device 2122232425262728 failed: %U/devices/2122232425262728: the server answered 401: "
                      "not found or not allowed (the server has no device 2122232425262728, or the token may not "
                      "read it)",
                      true},
        V4FailureCase{"AnotherTenantsApplication", emu::TokenKind::OtherTenantKey,
                      [](const NetServerAccess &a) { return ReadApplication(a, kApp4); }, 401,
                      "Reading application " + kApp4 + " failed: %U/applications/" + kApp4 +
                          ": the server answered 401: not found or not allowed (the server has no application " +
                          kApp4 + ", or the token may not read it)",
                      true},
        V4FailureCase{"RevokedKeyQueues", emu::TokenKind::RevokedKey, Queue, 401,
                      "Queueing a downlink for device 0102030405060708 failed: %U/devices/0102030405060708/queue: the "
                      "server answered 401: the token is not allowed to do this (read-only key, another tenant's key, "
                      "or a revoked token)",
                      true},
        // The proxy's interceptor has words for a token it cannot take: that is no missing device.
        V4FailureCase{"TokenWithoutBearer", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          NetServerAccess bare = a;
                          // Drops the "Bearer " prefix; the proxy rejects this form with its own
                          // message, before any device lookup.
                          bare.token = "api-test-token";
                          NetDevice d;
                          return ReadDevice(bare, kKnown, d);
                      },
                      401,
                      "Reading device 0102030405060708 failed: %U/devices/0102030405060708: the server answered 401: "
                      "authorization metadata must be in format 'Bearer <TOKEN>",
                      false},
        V4FailureCase{"QueueToAMissingDeviceWithAnAdmin", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          // For this and the next admin case the expected text is the client's own
                          // wording instead of the server's answer, and DeviceNotFound still
                          // yields false for their 500 status.
                          std::string queued;
                          return QueueDownlink(a, "2122232425262728", {0x01}, false, 3, queued);
                      },
                      500,
                      "Queueing a downlink for device 2122232425262728 failed: %U/devices/2122232425262728/queue: the "
                      "server has no device 2122232425262728",
                      false},
        V4FailureCase{"KeysToAMissingDeviceWithAnAdmin", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) { return SetDeviceKeys(a, "2122232425262728", {kKey, kKey}); }, 500,
                      "Setting the keys of device 2122232425262728 failed: %U/devices/2122232425262728/keys: the server "
                      "has no device 2122232425262728",
                      false},
        V4FailureCase{"KeysTwiceKeepTheServersWords", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          // The first call sets the keys and its result is dropped; the second
                          // meets the existing keys, and the case checks that the server's
                          // duplicate message reaches errorText unchanged.
                          SetDeviceKeys(a, kKnown, {kKey, kKey});
                          return SetDeviceKeys(a, kKnown, {kKey, kKey});
                      },
                      500,
                      "Setting the keys of device 0102030405060708 failed: %U/devices/0102030405060708/keys: the server "
                      "answered 500: duplicate key value violates unique constraint \"device_keys_pkey\"",
                      false},
        V4FailureCase{"FPortZero", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          std::string queued;
                          // Port 0 lies outside the 1 to 255 range v4 accepts, so it draws a 400
                          // validation error.
                          return QueueDownlink(a, kKnown, {0x01}, false, 0, queued);
                      },
                      400,
                      "Queueing a downlink for device 0102030405060708 failed: %U/devices/0102030405060708/queue: the "
                      "server answered 400: Validation error: FPort must be between 1 - 255",
                      false},
        V4FailureCase{"MalformedKeyHexIs500", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) { return SetDeviceKeys(a, kKnown, {"zz" + kKey.substr(2), kKey}); },
                      500,
                      "Setting the keys of device 0102030405060708 failed: %U/devices/0102030405060708/keys: the server "
                      "answered 500: Invalid character 'z' at position 0",
                      false},
        V4FailureCase{"LongNameIs500", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          // 101 characters, one past the varchar(100) limit named in the expected
                          // message.
                          return CreateDevice(a, NetDevice{"a1b2c3d4e5f60718", std::string(101, 'n'), kApp4, kProfile, ""});
                      },
                      500,
                      "Creating device a1b2c3d4e5f60718 failed: %U/devices: the server answered 500: value too long for "
                      "type character varying(100)",
                      false},
        V4FailureCase{"MalformedHexIs500", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          // Only the last two characters are not hex; the message points at
                          // position 14, the first 'z'.
                          return CreateDevice(a, NetDevice{"01020304050607zz", "x", kApp4, kProfile, ""});
                      },
                      500,
                      "Creating device 01020304050607zz failed: %U/devices: the server answered 500: Invalid "
                      "character 'z' at position 14",
                      false}),
    [](const testing::TestParamInfo<V4FailureCase> &info) { return std::string(info.param.name); });

// One probe scenario: the emulator's version, token kind and fault, the expected probe outcome and
// message, and the token the client actually sends.
struct ProbeCase {
    const char *name;
    emu::ApiVersion version;
    emu::TokenKind kind;
    // Cases that set no fault leave it value-initialized with {}; others give a fault kind and a
    // number, such as status 503.
    emu::NetFault fault;
    bool ok;
    NetApi api;
    std::string text; // %U: the base URL
    // Defaults to the emulator's own token; cases override it to send a wrong token or one without
    // the prefix.
    std::string token = kToken; // what the client sends
};

std::ostream &operator<<(std::ostream &out, const ProbeCase &c) { return out << c.name; }

class ProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, OneRequestTellsTheVersion)
{
    emu::NetServerEmulator server(kToken, emu::DemoDevices(), GetParam().kind, GetParam().version);
    ASSERT_TRUE(server.Start());
    // The fault is set after Start and before the probe sends its request.
    server.SetFault(GetParam().fault);
    // The probe takes a bare base URL and token, not an access, since it has to find out the
    // version itself.
    const ApiProbe probe = ProbeServerApi(server.BaseUrl(), GetParam().token, RestLimits{});
    EXPECT_EQ(probe.ok, GetParam().ok);
    EXPECT_EQ(probe.api, GetParam().api);
    std::string text = GetParam().text;
    text.replace(text.find("%U"), 2, server.BaseUrl());
    EXPECT_EQ(probe.text, text);
    const std::vector<emu::RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // Both versions get the same target; the answer to it is what separates them.
    EXPECT_EQ(requests[0].target, "/api/tenants?limit=1");
    // In v4's form, whatever the version: v3 has no route for the path and never reads it.
    const std::string *authorization = requests[0].FindHeader("Grpc-Metadata-Authorization");
    ASSERT_NE(authorization, nullptr);
    // Worked through: "api-test-token" gives "Bearer api-test-token"; kToken already starts with
    // "Bearer ", so its 7 leading characters are cut and put back, giving the same header;
    // "not-the-token" becomes "Bearer not-the-token".
    EXPECT_EQ(*authorization, "Bearer " + GetParam().token.substr(GetParam().token.starts_with("Bearer ") ? 7 : 0));
}

// A base URL ending in "/" must reach no path with an empty segment: the server's router answers
// those with a redirect, which is not followed. Every call the program makes, on each version.
class CleanPathTest : public testing::TestWithParam<emu::ApiVersion> {};

TEST_P(CleanPathTest, EveryRequestOfABaseEndingInASlash)
{
    const emu::ApiVersion version = GetParam();
    emu::NetServerEmulator server(kToken, emu::DemoDevices(), emu::TokenKind::AdminUser, version);
    ASSERT_TRUE(server.Start());
    // Registers kProfile so that the profile read near the end finds it.
    server.AddDeviceProfile(kProfile);
    const NetApi api = ClientApi(version);
    const std::string app = api == NetApi::V4 ? kApp4 : "1";
    // One trailing slash on the base URL; each path the client builds must still join it without a
    // "//".
    const NetServerAccess access{server.BaseUrl() + "/", kToken, RestLimits{}, {}, api};
    std::vector<std::pair<const char *, RegistryResult>> results;
    // The probe runs on the same slashed base URL; its one request is the extra request counted
    // below.
    EXPECT_TRUE(ProbeServerApi(access.baseUrl, kToken, RestLimits{}).ok);
    results.emplace_back("list", List(access));
    // Order matters: create comes before the key calls that name the new device, activate before
    // the session read, and delete last.
    results.emplace_back("create", Create(access));
    results.emplace_back("keys", SetDeviceKeys(access, "a1b2c3d4e5f60718", {kKey, kKey}));
    NetDeviceKeys keys;
    results.emplace_back("read keys", ReadDeviceKeys(access, "a1b2c3d4e5f60718", keys));
    results.emplace_back("activate", Activate(access));
    std::optional<NetActivation> session;
    results.emplace_back("read activation", ReadActivation(access, kKnown, session));
    NetDevice device;
    results.emplace_back("read", ReadDevice(access, kKnown, device));
    results.emplace_back("queue", Queue(access));
    results.emplace_back("application's devices", ListApplicationDevices(access, app));
    results.emplace_back("application", ReadApplication(access, app));
    results.emplace_back("profile", ReadDeviceProfile(access, kProfile));
    results.emplace_back("delete", DeleteDevice(access, "a1b2c3d4e5f60718"));
    // Each failure message names the call that failed.
    for (const auto &[call, result] : results) EXPECT_TRUE(result.ok) << call << ": " << result.errorText;
    const std::vector<emu::RecordedRequest> requests = server.Requests();
    // Twelve calls plus the probe's request: a call that sent an extra request or none would
    // change the count.
    EXPECT_EQ(requests.size(), results.size() + 1);
    for (const emu::RecordedRequest &request : requests) {
        EXPECT_TRUE(request.target.starts_with("/api/")) << request.target;
        // A doubled slash anywhere in the target would meet the router's redirect, which the
        // client does not follow.
        EXPECT_EQ(request.target.find("//"), std::string::npos) << request.target;
    }
}

INSTANTIATE_TEST_SUITE_P(ServerApi, CleanPathTest, testing::Values(emu::ApiVersion::V3, emu::ApiVersion::V4),
                         [](const testing::TestParamInfo<emu::ApiVersion> &info) {
                             // Test names end in V3 or V4 instead of a parameter index.
                             return std::string(info.param == emu::ApiVersion::V4 ? "V4" : "V3");
                         });

// v4 answers a device without a session with 200 and null members: no activation yet.
TEST(ServerApiV4, ReadsANullActivationAsNone)
{
    emu::NetServerEmulator server(kToken, emu::DemoDevices(), emu::TokenKind::AdminUser, emu::ApiVersion::V4);
    ASSERT_TRUE(server.Start());
    const NetServerAccess access{server.BaseUrl(), kToken, RestLimits{}, {}, NetApi::V4};
    // Starts with a value so the test shows the read clears it rather than just leaving it empty.
    std::optional<NetActivation> session = NetActivation{};
    const RegistryResult read = ReadActivation(access, kKnown, session);
    EXPECT_TRUE(read.ok) << read.errorText;
    EXPECT_EQ(read.status, 200);
    // The 200 answer with null members reads as a successful call with no session.
    EXPECT_FALSE(session.has_value());
    ASSERT_TRUE(Activate(access).ok);
    // After activation the same read returns the session built from the modem values.
    ASSERT_TRUE(ReadActivation(access, kKnown, session).ok);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(*session, ActivationFromModem(kKnown, "26011bda", kKey, kKey));
}

// v4 parses application IDs as UUIDs: the 32 digits without dashes name the same application.
TEST(ServerApiV4, TakesAnApplicationIdWithoutDashes)
{
    // A tenant API key, which may still read and write within its own application.
    emu::NetServerEmulator server(kToken, emu::DemoDevices(), emu::TokenKind::ApiKey, emu::ApiVersion::V4);
    ASSERT_TRUE(server.Start());
    const NetServerAccess access{server.BaseUrl(), kToken, RestLimits{}, {}, NetApi::V4};
    std::string compact = kApp4;
    // Removing the dashes leaves the 32 digits that v4 must accept as the same application.
    std::erase(compact, '-');
    EXPECT_TRUE(ReadApplication(access, compact).ok);
    ASSERT_TRUE(CreateDevice(access, NetDevice{"a1b2c3d4e5f60718", "unit-7", compact, kProfile, ""}).ok);
    NetDevice device;
    ASSERT_TRUE(ReadDevice(access, "a1b2c3d4e5f60718", device).ok);
    // The device reads back with the dashed form, so the server stores the application it parsed,
    // not the string it was sent.
    EXPECT_EQ(device.applicationId, kApp4);
}

// A v3 server counts as found even with a wrong token, and a v4 server counts as found whenever
// its 401 carries no message, as with revoked or tenant keys. Only v4 naming InvalidToken, the
// gRPC-port fault and an unrecognized 503 fail, and each failure reports Auto.
INSTANTIATE_TEST_SUITE_P(
    ServerApi, ProbeTest,
    testing::Values(
        ProbeCase{"V3PlainText404", emu::ApiVersion::V3, emu::TokenKind::AdminUser, {}, true, NetApi::V3,
                  "ChirpStack v3 found at %U"},
        ProbeCase{"V3RoutesBeforeItChecksTheToken", emu::ApiVersion::V3, emu::TokenKind::AdminUser, {}, true,
                  NetApi::V3, "ChirpStack v3 found at %U", "not-the-token"},
        ProbeCase{"V4RefusesAWrongToken", emu::ApiVersion::V4, emu::TokenKind::AdminUser, {}, false, NetApi::Auto,
                  "%U/tenants?limit=1: the server is v4 and refused the token (the server answered 401: InvalidToken)",
                  "not-the-token"},
        ProbeCase{"V4GetsTheTokenAfterBearer", emu::ApiVersion::V4, emu::TokenKind::AdminUser, {}, true, NetApi::V4,
                  "ChirpStack v4 found at %U", "api-test-token"},
        ProbeCase{"V4RevokedKey401WithoutWords", emu::ApiVersion::V4, emu::TokenKind::RevokedKey, {}, true, NetApi::V4,
                  "ChirpStack v4 found at %U"},
        ProbeCase{"V4Admin200", emu::ApiVersion::V4, emu::TokenKind::AdminUser, {}, true, NetApi::V4,
                  "ChirpStack v4 found at %U"},
        ProbeCase{"V4TenantKey401", emu::ApiVersion::V4, emu::TokenKind::ApiKey, {}, true, NetApi::V4,
                  "ChirpStack v4 found at %U"},
        ProbeCase{"GrpcPortEmpty404", emu::ApiVersion::V4, emu::TokenKind::AdminUser,
                  {emu::NetFault::GrpcPort, 0}, false, NetApi::Auto,
                  "%U/tenants?limit=1: the URL points at the v4 gRPC port, not its REST proxy (point the base URL "
                  "at the REST proxy, chirpstack-rest-api, and end it in /api)"},
        ProbeCase{"Neither", emu::ApiVersion::V3, emu::TokenKind::AdminUser, {emu::NetFault::Status, 503}, false,
                  NetApi::Auto,
                  "%U/tenants?limit=1: cannot tell whether the server is ChirpStack v3 or v4 (the server answered "
                  "503: emulated failure); set api=v3 or api=v4 under [netserver], or give --api"}),
    [](const testing::TestParamInfo<ProbeCase> &info) { return std::string(info.param.name); });

} // namespace
