// The same calls spoken to a v3 and a v4 server: exact paths and bodies on the wire, the answers
// read back, and the one request that tells the versions apart.
#include <gtest/gtest.h>

#include <functional>

#include "emulator/netserver/netserveremulator.h"
#include "netserver/apiprobe.h"
#include "netserver/deviceregistry.h"

namespace {

const std::string kToken = "Bearer api-test-token";
const std::string kKnown = "0102030405060708";
const std::string kProfile = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const std::string kKey = "000102030405060708090a0b0c0d0e0f";
const std::string kApp4 = emu::kDemoApplicationUuid;

struct WireCase {
    const char *name;
    emu::ApiVersion version;
    std::function<RegistryResult(const NetServerAccess &)> call;
    std::string method;
    std::string target;
    std::string body;
};

std::ostream &operator<<(std::ostream &out, const WireCase &c) { return out << c.name; }

NetApi ClientApi(emu::ApiVersion version)
{
    return version == emu::ApiVersion::V4 ? NetApi::V4 : NetApi::V3;
}

RegistryResult Create(const NetServerAccess &a)
{
    const std::string app = a.api == NetApi::V4 ? kApp4 : "1";
    return CreateDevice(a, NetDevice{"a1b2c3d4e5f60718", "unit-7", app, kProfile, "line 2"});
}

RegistryResult Activate(const NetServerAccess &a)
{
    return ActivateDevice(a, ActivationFromModem(kKnown, "26011bda", kKey, kKey));
}

RegistryResult Queue(const NetServerAccess &a)
{
    std::string queued;
    return QueueDownlink(a, kKnown, {0x01, 0x02}, true, 3, queued);
}

RegistryResult List(const NetServerAccess &a)
{
    NetServerAccess application = a;
    application.applicationId = a.api == NetApi::V4 ? kApp4 : "1";
    NetDeviceListing listing;
    return ListDevices(application, listing);
}

class WireTest : public testing::TestWithParam<WireCase> {};

TEST_P(WireTest, EachVersionGetsItsOwnPathAndBody)
{
    emu::NetServerEmulator server(kToken, emu::DemoDevices(), emu::TokenKind::AdminUser, GetParam().version);
    ASSERT_TRUE(server.Start());
    const NetServerAccess access{server.BaseUrl(), kToken, RestLimits{}, {}, ClientApi(GetParam().version)};
    const RegistryResult result = GetParam().call(access);
    EXPECT_TRUE(result.ok) << result.errorText;
    const std::vector<emu::RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, GetParam().method);
    EXPECT_EQ(requests[0].target, GetParam().target);
    EXPECT_EQ(requests[0].body, GetParam().body);
}

const std::string kActivation3 =
    R"({"deviceActivation":{"devEUI":"0102030405060708","devAddr":"26011bda","appSKey":")" + kKey +
    R"(","nwkSEncKey":")" + kKey + R"(","sNwkSIntKey":")" + kKey + R"(","fNwkSIntKey":")" + kKey +
    R"(","fCntUp":0,"nFCntDown":0,"aFCntDown":0}})";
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
    ASSERT_TRUE(ReadDevice(access, "0102030405060708", device).ok);
    EXPECT_EQ(device, (NetDevice{kKnown, "modem-1", kApp4, emu::kDemoProfileId, ""}));
    std::string queued;
    ASSERT_TRUE(QueueDownlink(access, kKnown, {0x01}, false, 1, queued).ok);
    EXPECT_EQ(queued, "id=9b1e5a3c-0d4f-4e2a-8c61-000000000001");
}

// What v4 answers where v3 would have answered otherwise, as the client reports it.
struct V4FailureCase {
    const char *name;
    emu::TokenKind kind;
    std::function<RegistryResult(const NetServerAccess &)> call;
    long status;
    std::string text; // %U: the base URL
    bool notFound;    // DeviceNotFound holds
};

std::ostream &operator<<(std::ostream &out, const V4FailureCase &c) { return out << c.name; }

class V4FailureTest : public testing::TestWithParam<V4FailureCase> {};

TEST_P(V4FailureTest, StatusAndMessageAsTheProxySendsThem)
{
    emu::NetServerEmulator server(kToken, emu::DemoDevices(), GetParam().kind, emu::ApiVersion::V4);
    ASSERT_TRUE(server.Start());
    const NetServerAccess access{server.BaseUrl(), kToken, RestLimits{}, {}, NetApi::V4};
    const RegistryResult result = GetParam().call(access);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, GetParam().status);
    std::string text = GetParam().text;
    text.replace(text.find("%U"), 2, server.BaseUrl());
    EXPECT_EQ(result.errorText, text);
    EXPECT_EQ(DeviceNotFound(result.status, result.serverMessage), GetParam().notFound);
}

INSTANTIATE_TEST_SUITE_P(
    ServerApi, V4FailureTest,
    testing::Values(
        V4FailureCase{"DuplicateIs500", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          return CreateDevice(a, NetDevice{kKnown, "again", kApp4, kProfile, ""});
                      },
                      500,
                      "Creating device 0102030405060708 failed: %U/devices: the server answered 500: duplicate key "
                      "value violates unique constraint \"device_pkey\"",
                      false},
        V4FailureCase{"ListWithoutApplication", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          NetDeviceListing listing;
                          return ListDevices(a, listing);
                      },
                      400,
                      "Listing the devices failed: %U/devices?limit=1000: the server answered 400: invalid length: "
                      "expected length 32 for simple format, found 0",
                      false},
        V4FailureCase{"MissingToAnAdmin", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          NetDevice d;
                          return ReadDevice(a, "2122232425262728", d);
                      },
                      404,
                      "Reading device 2122232425262728 failed: %U/devices/2122232425262728: the server answered 404: "
                      "Object does not exist (id: 2122232425262728)",
                      true},
        V4FailureCase{"MissingToATenantKey", emu::TokenKind::ApiKey,
                      [](const NetServerAccess &a) { return DeleteDevice(a, "2122232425262728"); }, 401,
                      "Deleting device 2122232425262728 failed: %U/devices/2122232425262728: the server answered 401",
                      true},
        V4FailureCase{"MalformedHexIs500", emu::TokenKind::AdminUser,
                      [](const NetServerAccess &a) {
                          return CreateDevice(a, NetDevice{"01020304050607zz", "x", kApp4, kProfile, ""});
                      },
                      500,
                      "Creating device 01020304050607zz failed: %U/devices: the server answered 500: Invalid "
                      "character 'z' at position 14",
                      false}),
    [](const testing::TestParamInfo<V4FailureCase> &info) { return std::string(info.param.name); });

struct ProbeCase {
    const char *name;
    emu::ApiVersion version;
    emu::TokenKind kind;
    emu::NetFault fault;
    bool ok;
    NetApi api;
    std::string text; // %U: the base URL
    std::string token = kToken; // what the client sends
};

std::ostream &operator<<(std::ostream &out, const ProbeCase &c) { return out << c.name; }

class ProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTest, OneRequestTellsTheVersion)
{
    emu::NetServerEmulator server(kToken, emu::DemoDevices(), GetParam().kind, GetParam().version);
    ASSERT_TRUE(server.Start());
    server.SetFault(GetParam().fault);
    const ApiProbe probe = ProbeServerApi(server.BaseUrl(), GetParam().token, RestLimits{});
    EXPECT_EQ(probe.ok, GetParam().ok);
    EXPECT_EQ(probe.api, GetParam().api);
    std::string text = GetParam().text;
    text.replace(text.find("%U"), 2, server.BaseUrl());
    EXPECT_EQ(probe.text, text);
    const std::vector<emu::RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/tenants?limit=1");
}

INSTANTIATE_TEST_SUITE_P(
    ServerApi, ProbeTest,
    testing::Values(
        ProbeCase{"V3PlainText404", emu::ApiVersion::V3, emu::TokenKind::AdminUser, {}, true, NetApi::V3,
                  "ChirpStack v3 found at %U"},
        ProbeCase{"V3RoutesBeforeItChecksTheToken", emu::ApiVersion::V3, emu::TokenKind::AdminUser, {}, true,
                  NetApi::V3, "ChirpStack v3 found at %U", "not-the-token"},
        ProbeCase{"V4WrongToken401", emu::ApiVersion::V4, emu::TokenKind::AdminUser, {}, true, NetApi::V4,
                  "ChirpStack v4 found at %U", "not-the-token"},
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
