/*
 * Runs the device-registration calls against an in-process network-server emulator that starts
 * with one known device, kKnown. The calls are create, set keys, activate, read, delete and list.
 * RegistrationTest starts the emulator in SetUp and builds the NetServerAccess that every call
 * receives. Its Timed wrapper bounds each call's duration and passes the RegistryResult through
 * Check. Three parameterized suites cover the exact HTTP request each call sends, a round trip
 * from registration to deletion, and failures with their status and error text. Single tests cover
 * letter-case clashes, name clashes, UUID normalization, paging and API-key answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "emulator/netserver/netserveremulator.h"
#include "netserver/devicelist.h"
#include "netserver/deviceregistry.h"
#include "netserver/registrationbodies.h"
#include "netserver/urls.h"

// Readable failure messages.
void PrintTo(const NetDevice &d, std::ostream *out)
{
    *out << d.devEui << " " << d.name << " " << d.applicationId << " " << d.deviceProfileId << " " << d.description;
}
void PrintTo(const NetDeviceKeys &k, std::ostream *out)
{
    *out << k.nwkKey << " " << k.appKey;
}
// Prints every session field, including the three frame counters, so a mismatch in any one of them
// shows in the message.
void PrintTo(const NetActivation &a, std::ostream *out)
{
    *out << a.devEui << " " << a.devAddr << " " << a.appSKey << " " << a.nwkSEncKey << " " << a.sNwkSIntKey << " "
         << a.fNwkSIntKey << " " << a.fCntUp << " " << a.nFCntDown << " " << a.aFCntDown;
}

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

// Checked on its own as well as inside kToken, so a message that leaked only this part of the
// token still fails Check.
const std::string kTokenMiddle = "eyJpc3MiOiJyZWdpc3RyYXRpb24ifQ";
// The emulator is built with this exact string (see the server member), so any other token is
// answered 401.
const std::string kToken = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9." + kTokenMiddle + ".c2lnbmF0dXJl";
const std::string kKnown = "0102030405060708"; // on the server from the start
// Lower case on purpose: ProfileUuidComesBackInLowerCase expects the server to return an
// upper-case profile in this form.
const std::string kProfile = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
// Written in upper case; the Otaa and Abp round trips expect both keys back in lower case, built
// with Lower.
const std::string kAppKey = "00CF3BA3E3CC6CC2887CA4115725F521";
const std::string kNwkKey = "F0E0D0C0B0A090807060504030201000";
constexpr auto kGenerousBound = std::chrono::seconds(10);

// Every device made here belongs to application "7" with profile kProfile; the description is
// empty unless given.
NetDevice Device(const std::string &devEui, const std::string &name, const std::string &description = "")
{
    return NetDevice{devEui, name, "7", kProfile, description};
}

std::string Lower(std::string text)
{
    // The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative
    // values, which it does not accept.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class RegistrationTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion here stops the test before any call runs against an emulator that did
        // not start.
        ASSERT_TRUE(server.Start());
        // Only three fields are given, so the application id stays at its default, and list calls
        // through access are not limited to one application.
        access = NetServerAccess{server.BaseUrl(), kToken, RestLimits{}};
    }

    // No text a call gives may show the token or a key, in either letter case.
    void Check(const RegistryResult &result)
    {
        // Both sides are lowered, so a key echoed as "000102...0e0f" is caught as surely as the
        // upper-case constant; the token's middle part is searched alone too.
        for (const std::string &secret : {kToken, kTokenMiddle, kAppKey, kNwkKey}) {
            EXPECT_EQ(Lower(result.errorText).find(Lower(secret)), std::string::npos) << result.errorText;
        }
        // Ties the two fields together: a success must carry no text, and a failure must carry
        // some.
        EXPECT_EQ(result.ok, result.errorText.empty()) << result.errorText;
    }

    // Wraps every call under test, so each result gets the time bound and the secret check without
    // the test repeating them.
    RegistryResult Timed(const std::function<RegistryResult()> &call)
    {
        const auto start = Clock::now();
        RegistryResult result = call();
        // EXPECT_LT does not stop the test, so a slow call is reported and its result is still
        // checked and returned.
        EXPECT_LT(Clock::now() - start, kGenerousBound);
        Check(result);
        return result;
    }

    std::vector<std::string> ListedDevEuis()
    {
        std::string answer;
        // Goes to the server directly with kToken rather than access.token, so the listing stays
        // correct even while a failure case has swapped the token; status texts are dropped.
        EXPECT_TRUE(RestRequest(answer, DevicesUrl(access.baseUrl), kToken, rmGet, "", [](const std::string &) {}));
        // The server lists by name; these tests ask which devices, in DevEUI order.
        std::vector<std::string> devEuis = ReadDeviceList(answer).devEuis;
        std::ranges::sort(devEuis);
        return devEuis;
    }

    // Built as a member, so it exists before SetUp starts it; its one seeded device is named
    // "modem-1" and has no events.
    emu::NetServerEmulator server{kToken, {{kKnown, "modem-1", {}}}};
    NetServerAccess access;
};

// One request on the wire: method, target, body, and the same headers as the window's calls.
struct WireCase {
    const char *name;
    // Takes the access as a parameter because the cases are built at namespace scope, before any
    // fixture exists.
    std::function<RegistryResult(const NetServerAccess &)> call;
    std::string method;
    std::string target;
    std::string body;
};

class RegistrationWireTest : public RegistrationTest, public testing::WithParamInterface<WireCase> {};

TEST_P(RegistrationWireTest, SendsTheRequestAsTheServerTakesIt)
{
    const WireCase &c = GetParam();
    // Every call but create needs an existing device, so a1b2c3d4e5f60718 is created first; that
    // request falls before the count taken next and is not compared.
    if (c.method != "POST" || c.target != "/api/devices") {
        ASSERT_TRUE(CreateDevice(access, Device("a148faa8d76b100a", "wire")).ok);
    }
    const size_t before = server.Requests().size();
    const RegistryResult result = Timed([&] { return c.call(access); });
    const auto requests = server.Requests();
    // Exactly one new request: each call sends a single HTTP request, with no retry and no extra
    // lookup.
    ASSERT_EQ(requests.size(), before + 1);
    const emu::RecordedRequest &request = requests.back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.body, c.body);
    // Compared as an ordered list, so both the set and the order of headers are fixed; Host
    // carries the loopback address and the emulator's runtime port.
    Headers headers = {{"Host", "127.0.0.1:" + std::to_string(server.Port())},
                       {"Accept", "application/json"},
                       {"Grpc-Metadata-Authorization", kToken}};
    // Only POST carries a Content-Length, equal to the body's byte count; GET and DELETE send
    // neither a body nor a length.
    if (c.method == "POST") headers.emplace_back("Content-Length", std::to_string(c.body.size()));
    EXPECT_EQ(request.headers, headers);
    EXPECT_TRUE(result.ok) << result.errorText;
    EXPECT_EQ(result.status, 200);
}

// The Read case writes here, because a case lambda gets only the access and has no local output to
// fill.
NetDevice readDevice;

INSTANTIATE_TEST_SUITE_P(
    Calls, RegistrationWireTest,
    testing::Values(
        WireCase{"Create",
                 [](const NetServerAccess &a) { return CreateDevice(a, Device("1122334455667788", "unit-7", "line 2")); },
                 "POST", "/api/devices",
                 R"({"device":{"devEUI":"1122334455667788","name":"unit-7","applicationID":"7",)"
                 R"("deviceProfileID":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0","description":"line 2"}})"},
        WireCase{"Keys",
                 [](const NetServerAccess &a) { return SetDeviceKeys(a, "a148faa8d76b100a", {kNwkKey, kAppKey}); },
                 "POST", "/api/devices/a148faa8d76b100a/keys",
                 R"({"deviceKeys":{"nwkKey":"F0E0D0C0B0A090807060504030201000","appKey":"000102030405060708090A0B0C0D0E0F"}})"},
        WireCase{"Activate",
                 [](const NetServerAccess &a) {
                     // The expected body shows how ActivationFromModem maps a modem's values. The
                     // app key becomes appSKey, the network key fills all three network session
                     // keys, and every counter starts at 0.
                     return ActivateDevice(a, ActivationFromModem("a148faa8d76b100a", "26011BDA", kAppKey, kNwkKey));
                 },
                 "POST", "/api/devices/a148faa8d76b100a/activate",
                 R"({"deviceActivation":{"devEUI":"a1b2c3d4e5f60718","devAddr":"26011BDA",)"
                 R"("appSKey":"000102030405060708090A0B0C0D0E0F","nwkSEncKey":"F0E0D0C0B0A090807060504030201000",)"
                 R"("sNwkSIntKey":"F0E0D0C0B0A090807060504030201000","fNwkSIntKey":"F0E0D0C0B0A090807060504030201000",)"
                 R"("fCntUp":0,"nFCntDown":0,"aFCntDown":0}})"},
        WireCase{"Read", [](const NetServerAccess &a) { return ReadDevice(a, "a148faa8d76b100a", readDevice); },
                 "GET", "/api/devices/a148faa8d76b100a", ""},
        WireCase{"Delete", [](const NetServerAccess &a) { return DeleteDevice(a, "a148faa8d76b100a"); }, "DELETE",
                 "/api/devices/a148faa8d76b100a", ""}),
    [](const testing::TestParamInfo<WireCase> &info) { return info.param.name; });

// A device registered one way, read back as the server keeps it, listed, deleted and gone.
struct RoundTripCase {
    const char *name;
    // device is what is sent; readBack, keysBack and activationBack are what the server is
    // expected to return, with nullopt meaning that read must fail.
    NetDevice device;
    std::optional<NetDeviceKeys> keys;
    std::optional<NetActivation> activation;
    NetDevice readBack;
    std::optional<NetDeviceKeys> keysBack;
    std::optional<NetActivation> activationBack;
};

// Starts from ActivationFromModem and overrides only fCntUp and aFCntDown, so nFCntDown keeps the
// value that function gives.
NetActivation Session(const std::string &devEui, const std::string &devAddr, const std::string &appSKey,
                      const std::string &nwkSKey, uint32_t fCntUp = 0, uint32_t aFCntDown = 0)
{
    NetActivation session = ActivationFromModem(devEui, devAddr, appSKey, nwkSKey);
    session.fCntUp = fCntUp;
    session.aFCntDown = aFCntDown;
    return session;
}

class RoundTripTest : public RegistrationTest, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, ReadsBackWhatWasRegisteredUntilDeleted)
{
    const RoundTripCase &c = GetParam();
    const std::string devEui = c.device.devEui;
    // Each step uses EXPECT, not ASSERT, so a failed registration step still lets the reads,
    // listing and delete run and report.
    EXPECT_TRUE(Timed([&] { return CreateDevice(access, c.device); }).ok);
    if (c.keys) {
        EXPECT_TRUE(Timed([&] { return SetDeviceKeys(access, devEui, *c.keys); }).ok);
    }
    if (c.activation) {
        EXPECT_TRUE(Timed([&] { return ActivateDevice(access, *c.activation); }).ok);
    }

    NetDevice device;
    EXPECT_TRUE(Timed([&] { return ReadDevice(access, devEui, device); }).ok);
    EXPECT_EQ(device, c.readBack);
    NetDeviceKeys keys;
    const RegistryResult keysRead = Timed([&] { return ReadDeviceKeys(access, devEui, keys); });
    EXPECT_EQ(keysRead.ok, c.keysBack.has_value());
    if (c.keysBack) {
        EXPECT_EQ(keys, *c.keysBack);
    } else {
        // A device never given keys reads as 404. The error text names the URL as the base plus
        // "/devices/<eui>/keys", because BaseUrl already ends in the API path.
        EXPECT_EQ(keysRead.errorText,
                  "Reading the keys of device " + devEui + " failed: " + server.BaseUrl() + "/devices/" + devEui +
                      "/keys: the server answered 404: object does not exist");
    }
    std::optional<NetActivation> session;
    const RegistryResult sessionRead = Timed([&] { return ReadActivation(access, devEui, session); });
    EXPECT_EQ(sessionRead.ok, c.activationBack.has_value());
    if (c.activationBack) {
        // Compares the optionals, so a present session must match in every field, including the
        // counters 5 and 3 of the Abp case.
        EXPECT_EQ(session, c.activationBack);
    }
    // Sorted listing: "0102030405060708" sorts before every DevEUI used in these cases, so kKnown
    // is always first.
    EXPECT_EQ(ListedDevEuis(), (std::vector<std::string>{kKnown, c.readBack.devEui}));

    EXPECT_TRUE(Timed([&] { return DeleteDevice(access, devEui); }).ok);
    const RegistryResult gone = Timed([&] { return ReadDevice(access, devEui, device); });
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.errorText, "Reading device " + devEui + " failed: " + server.BaseUrl() + "/devices/" + devEui +
                                  ": the server answered 404: object does not exist");
    // device still holds what the earlier successful read filled in, which is readBack.
    EXPECT_EQ(device, c.readBack); // a failed read leaves the output alone
    EXPECT_EQ(ListedDevEuis(), (std::vector<std::string>{kKnown}));
}

// Otaa shows keys coming back in lower case. Abp shows an upper-case DevEUI, DevAddr and keys
// stored in lower case, with the name kept as typed. CreatedOnly shows that neither keys nor a
// session can be read.
INSTANTIATE_TEST_SUITE_P(
    Devices, RoundTripTest,
    testing::Values(
        RoundTripCase{"Otaa", Device("1122334455667788", "unit-7", "line 2"), NetDeviceKeys{kNwkKey, kAppKey},
                      std::nullopt, Device("1122334455667788", "unit-7", "line 2"),
                      NetDeviceKeys{Lower(kNwkKey), Lower(kAppKey)}, std::nullopt},
        RoundTripCase{"Abp", Device("A11A8242A972E442", "A11A8242A972E442"), std::nullopt,
                      Session("A11A8242A972E442", "26011BDA", kAppKey, kNwkKey, 5, 3),
                      Device("a148faa8d76b100a", "A11A8242A972E442"), std::nullopt,
                      Session("a148faa8d76b100a", "26011bda", Lower(kAppKey), Lower(kNwkKey), 5, 3)},
        RoundTripCase{"CreatedOnly", Device("ffffffffffffffff", "spare_1"), std::nullopt, std::nullopt,
                      Device("ffffffffffffffff", "spare_1"), std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<RoundTripCase> &info) { return info.param.name; });

// A call that fails: its status and exact text, and nothing of it left on the server.
struct FailureCase {
    const char *name;
    // Applied to the emulator before the call; an empty fault leaves the emulator answering
    // normally.
    emu::NetFault fault;
    std::string token;
    std::function<RegistryResult(const NetServerAccess &)> call;
    // 0 means no HTTP status was received, either because the request was never sent or because no
    // valid answer came back.
    long status;
    // "%U" stands for the emulator's base URL, which is known only once its port is chosen at run
    // time.
    std::string errorText;
};

class RegistrationFailureTest : public RegistrationTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(RegistrationFailureTest, SaysWhatFailedAndWhy)
{
    const FailureCase &c = GetParam();
    // The fault and the token are set before the call and restored afterwards, so the listing at
    // the end runs against a healthy server.
    server.SetFault(c.fault);
    access.token = c.token;
    const RegistryResult result = Timed([&] { return c.call(access); });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, c.status);
    std::string expected = c.errorText;
    // Only the first "%U" is replaced; each expected text holds at most one.
    if (const size_t at = expected.find("%U"); at != std::string::npos) expected.replace(at, 2, server.BaseUrl());
    EXPECT_EQ(result.errorText, expected);
    server.SetFault({});
    access.token = kToken;
    // Only kKnown remains, so no failed call, including KeysTwice and AlreadyRegistered, left a
    // device behind or removed one.
    EXPECT_EQ(ListedDevEuis(), (std::vector<std::string>{kKnown}));
}

RegistryResult CreateNew(const NetServerAccess &a)
{
    return CreateDevice(a, Device("1122334455667788", "unit-7"));
}

using emu::NetFault;

// TokenWithLineBreak fails with status 0 because the request is never sent. NameTooLong (101
// characters) and ServerFailure pass the server's 500 text through. UnreadableAnswer fails even
// though the status is 200. Redirected stops at 302.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationFailureTest,
    testing::Values(
        FailureCase{"AlreadyRegistered", {}, kToken, [](const NetServerAccess &a) { return CreateDevice(a, Device(kKnown, "again")); },
                    409, "Creating device 0102030405060708 failed: %U/devices: the server answered 409: object already exists"},
        FailureCase{"WrongToken", {}, "not-the-token", CreateNew, 401,
                    "Creating device 1122334455667788 failed: %U/devices: the server answered 401: authentication failed: invalid token"},
        FailureCase{"NoToken", {}, "", CreateNew, 401,
                    "Creating device 1122334455667788 failed: %U/devices: the server answered 401: authentication failed: invalid token"},
        FailureCase{"TokenWithLineBreak", {}, "abc\r\nX-Extra: 1", CreateNew, 0,
                    "Creating device 1122334455667788 failed: Invalid token: control characters are not allowed"},
        FailureCase{"ReadUnknown", {}, kToken,
                    [](const NetServerAccess &a) { NetDevice d; return ReadDevice(a, "1122334455667788", d); }, 404,
                    "Reading device 1122334455667788 failed: %U/devices/1122334455667788: the server answered 404: object does not exist"},
        FailureCase{"KeysOfUnknown", {}, kToken,
                    [](const NetServerAccess &a) { return SetDeviceKeys(a, "1122334455667788", {kNwkKey, kAppKey}); }, 404,
                    "Setting the keys of device 1122334455667788 failed: %U/devices/1122334455667788/keys: the server answered 404: "
                    "object does not exist"},
        FailureCase{"ActivateUnknown", {}, kToken,
                    [](const NetServerAccess &a) {
                        return ActivateDevice(a, ActivationFromModem("1122334455667788", "26011BDA", kAppKey, kNwkKey));
                    },
                    404, "Activating device 1122334455667788 failed: %U/devices/1122334455667788/activate: the server answered 404: "
                         "object does not exist"},
        FailureCase{"DeleteUnknown", {}, kToken, [](const NetServerAccess &a) { return DeleteDevice(a, "1122334455667788"); },
                    404, "Deleting device 1122334455667788 failed: %U/devices/1122334455667788: the server answered 404: object does not exist"},
        FailureCase{"KeysTwice", {}, kToken,
                    [](const NetServerAccess &a) {
                        // The first call sets keys on kKnown and must succeed; the second, with
                        // the keys swapped, gets 409, because a device takes keys only once.
                        EXPECT_TRUE(SetDeviceKeys(a, kKnown, {kNwkKey, kAppKey}).ok);
                        return SetDeviceKeys(a, kKnown, {kAppKey, kNwkKey});
                    },
                    409, "Setting the keys of device 0102030405060708 failed: %U/devices/0102030405060708/keys: the server answered 409: "
                         "object already exists"},
        FailureCase{"BadDevAddr", {}, kToken,
                    [](const NetServerAccess &a) {
                        // A DevAddr of seven hex digits, which the server answers with 400
                        // "invalid devAddr".
                        return ActivateDevice(a, ActivationFromModem(kKnown, "26011BD", kAppKey, kNwkKey));
                    },
                    400, "Activating device 0102030405060708 failed: %U/devices/0102030405060708/activate: the server answered 400: "
                         "invalid devAddr"},
        FailureCase{"NameTooLong", {}, kToken,
                    [](const NetServerAccess &a) { return CreateDevice(a, Device("1122334455667788", std::string(101, 'n'))); },
                    500,
                    "Creating device 1122334455667788 failed: %U/devices: the server answered 500: insert error: pq: value "
                    "too long for type character varying(100)"},
        FailureCase{"ProfileNoUuid", {}, kToken,
                    [](const NetServerAccess &a) {
                        // An application id and profile given as plain text, not a UUID; the
                        // server answers 400 with its UUID parse message.
                        return CreateDevice(a, NetDevice{"1122334455667788", "unit-7", "7", "profile-7", ""});
                    },
                    400, "Creating device 1122334455667788 failed: %U/devices: the server answered 400: uuid: incorrect UUID format"},
        FailureCase{"ServerFailure", {NetFault::Status, 500}, kToken, CreateNew, 500,
                    "Creating device 1122334455667788 failed: %U/devices: the server answered 500: emulated failure"},
        FailureCase{"EchoedSecretsHidden", {NetFault::Echo, 400}, kToken,
                    [](const NetServerAccess &a) { return SetDeviceKeys(a, kKnown, {kNwkKey, Lower(kAppKey)}); }, 400,
                    R"(Setting the keys of device 0102030405060708 failed: %U/devices/0102030405060708/keys: )"
                    R"(the server answered 400: <hidden> )"
                    R"({"deviceKeys":{"nwkKey":"<hidden>","appKey":"<hidden>"}})"},
        FailureCase{"UnreadableAnswer", {NetFault::Status, 200}, kToken,
                    [](const NetServerAccess &a) { NetDevice d; return ReadDevice(a, kKnown, d); }, 200,
                    "Reading device 0102030405060708 failed: %U/devices/0102030405060708: the server's answer could not be read"},
        FailureCase{"Redirected", {NetFault::Redirect, 0}, kToken, [](const NetServerAccess &a) { return DeleteDevice(a, kKnown); },
                    302, "Deleting device 0102030405060708 failed: %U/devices/0102030405060708: the server answered 302"},
        FailureCase{"Garbage", {NetFault::Garbage, 0}, kToken, CreateNew, 0,
                    "Creating device 1122334455667788 failed: %U/devices: Invalid answer from the server"}),
    [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST_F(RegistrationTest, ServerDown)
{
    // The emulator stops after SetUp has started it, so the connection is refused, no status is
    // received, and the result reports 0.
    server.Stop();
    const RegistryResult result = Timed([&] { return CreateNew(access); });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errorText, "Creating device 1122334455667788 failed: " + server.BaseUrl() + "/devices: Connection refused");
}

TEST_F(RegistrationTest, DevEuiInOtherLetterCaseIsAlreadyRegistered)
{
    // The first device is stored with an upper-case DevEUI; the lower-case form of the same value
    // must clash with it.
    ASSERT_TRUE(CreateDevice(access, Device("AABBCCDDEEFF0011", "upper")).ok);
    const RegistryResult result = Timed([&] { return CreateDevice(access, Device("aabbccddeeff0011", "lower")); });
    EXPECT_EQ(result.status, 409);
    EXPECT_EQ(result.errorText, "Creating device aabbccddeeff0011 failed: " + server.BaseUrl() +
                                     "/devices: the server answered 409: object already exists");
}

// The server keeps names unique within an application, and answers a clash as it answers a DevEUI
// it has.
TEST_F(RegistrationTest, NameTakenInTheApplicationIsAConflict)
{
    ASSERT_TRUE(CreateDevice(access, Device("1122334455667788", "pump-1")).ok);
    const RegistryResult clash = Timed([&] { return CreateDevice(access, Device("2233445566778899", "pump-1")); });
    EXPECT_EQ(clash.status, 409);
    // serverMessage holds the server's own message without the "Creating device ... failed" prefix
    // that errorText adds.
    EXPECT_EQ(clash.serverMessage, "object already exists");
    NetDevice elsewhere = Device("2233445566778899", "pump-1");
    // The same name in application "8" is accepted, so names are unique only within one
    // application.
    elsewhere.applicationId = "8";
    EXPECT_TRUE(Timed([&] { return CreateDevice(access, elsewhere); }).ok);
}

TEST_F(RegistrationTest, ProfileUuidComesBackInLowerCase)
{
    NetDevice upper = Device("1122334455667788", "pump-1");
    upper.deviceProfileId = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    ASSERT_TRUE(Timed([&] { return CreateDevice(access, upper); }).ok);
    NetDevice device;
    ASSERT_TRUE(ReadDevice(access, upper.devEui, device).ok);
    EXPECT_EQ(device.deviceProfileId, kProfile);
    // Normalizing the profile must not touch the application id.
    EXPECT_EQ(device.applicationId, "7");
}

// All the devices of the application, a page of a thousand at a time.
TEST_F(RegistrationTest, ListDevicesPagesUntilTheTotalCount)
{
    std::vector<emu::EmuDevice> devices;
    // 2001 devices: i == 2000 goes to application "8", so application "7" holds exactly 2000. The
    // device in application "9" must not be listed either.
    for (int i = 0; i < 2001; ++i) {
        char devEui[17];
        // "%016x" gives 16 hex digits, and the array has 17 bytes to make room for the terminating
        // zero.
        std::snprintf(devEui, sizeof devEui, "%016x", i);
        devices.push_back({devEui, "unit-" + std::to_string(100000 + i), {}, i == 2000 ? "8" : "7"});
    }
    devices.push_back({"ffffffffffffffff", "elsewhere", {}, "9"});
    emu::NetServerEmulator many(kToken, devices, emu::TokenKind::ApiKey);
    ASSERT_TRUE(many.Start());
    // A base URL with a trailing "/" and application "7"; the recorded targets show the slash is
    // dropped.
    NetServerAccess application{many.BaseUrl() + "/", kToken, RestLimits{}, "7"};
    NetDeviceListing listing;
    ASSERT_TRUE(Timed([&] { return ListDevices(application, listing); }).ok);
    ASSERT_EQ(listing.devEuis.size(), 2000u);
    EXPECT_EQ(listing.devEuis.front(), "0000000000000000");
    // Listing follows name order; the last of 2000 names is "unit-" + (100000 + 1999) =
    // "unit-101999".
    EXPECT_EQ(listing.names.back(), "unit-101999");
    std::vector<std::string> targets;
    for (const emu::RecordedRequest &request : many.Requests()) targets.push_back(request.target);
    // Two pages: offset 0 returns 1000 and offset 1000 returns 1000. The total of 2000 is then
    // reached, so no third request is sent.
    EXPECT_EQ(targets, (std::vector<std::string>{"/api/devices?limit=1000&applicationID=7",
                                                 "/api/devices?limit=1000&applicationID=7&offset=1000"}));
}

// What an API key is told: the whole list is for users only, and a device it cannot see is "not
// authorized", which the client takes as no such device.
TEST_F(RegistrationTest, ApiKeyIsRefusedTheWholeListAndToldNotAuthorizedOfAMissingDevice)
{
    emu::NetServerEmulator keyed(kToken, {{kKnown, "modem-1", {}}}, emu::TokenKind::ApiKey);
    ASSERT_TRUE(keyed.Start());
    NetServerAccess all{keyed.BaseUrl(), kToken, RestLimits{}};
    NetDeviceListing listing;
    const RegistryResult refused = Timed([&] { return ListDevices(all, listing); });
    // Asked for every device with no application, the API-key server answers 500 "subject must be
    // user", and RefusedForApiKey recognizes that pair.
    EXPECT_EQ(refused.status, 500);
    EXPECT_TRUE(RefusedForApiKey(refused.status, refused.serverMessage));
    EXPECT_EQ(refused.errorText, "Listing the devices failed: " + keyed.BaseUrl() +
                                     "/devices?limit=1000: the server answered 500: subject must be user");
    NetDevice device;
    const RegistryResult missing = Timed([&] { return ReadDevice(all, "1122334455667788", device); });
    EXPECT_EQ(missing.status, 401);
    // A missing device comes back as 401. DeviceNotFound counts it as not found, along with 404
    // "object does not exist", but not a 401 for an invalid token.
    EXPECT_TRUE(DeviceNotFound(missing.status, missing.serverMessage));
    EXPECT_TRUE(DeviceNotFound(404, "object does not exist"));
    EXPECT_FALSE(DeviceNotFound(401, "authentication failed: invalid token"));
    // With application "1" the listing succeeds and returns kKnown, the device seeded with no
    // application.
    all.applicationId = "1";
    EXPECT_TRUE(Timed([&] { return ListDevices(all, listing); }).ok);
    EXPECT_EQ(listing.devEuis, (std::vector<std::string>{kKnown}));
}

TEST_F(RegistrationTest, DeletedDeviceCanBeRegisteredAgain)
{
    // Deleting kKnown must free its DevEUI; the create that follows uses a new name.
    ASSERT_TRUE(DeleteDevice(access, kKnown).ok);
    EXPECT_TRUE(Timed([&] { return CreateDevice(access, Device(kKnown, "modem-1b")); }).ok);
    NetDevice device;
    ASSERT_TRUE(ReadDevice(access, kKnown, device).ok);
    EXPECT_EQ(device.name, "modem-1b");
}

} // namespace
