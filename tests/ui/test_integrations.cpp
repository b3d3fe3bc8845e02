#include "tests/ui/integrationsfixture.h"

namespace {

TEST_F(IntegrationsTest, GetFillsTheDeviceListAndSelectsTheFirst)
{
    Open();
    Click(kGetDevices);
    EXPECT_EQ(StatusText(), "Request OK");
    EXPECT_EQ(DevListItems(), (std::vector<std::string>{kFirst, kSecond, kThird}));
    EXPECT_EQ(DevList()->currentIndex(), 0);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/devices?limit=1000");
    EXPECT_EQ(requests[0].headers, ExpectedHeaders());
}

TEST_F(IntegrationsTest, ListWithTotalCountZeroKeepsTheOldList)
{
    Open();
    GetDevices();
    DevList()->setCurrentIndex(2);
    emu::NetServerEmulator empty(kToken.toStdString(), {});
    ASSERT_TRUE(empty.Start());
    Edit("LM_REST_lbe_URL")->setText(QString::fromStdString(empty.BaseUrl()));

    Click(kGetDevices);
    EXPECT_EQ(StatusText(), "Request OK");
    EXPECT_EQ(empty.Requests().size(), 1u);
    EXPECT_EQ(DevList()->count(), 3);
    EXPECT_EQ(DevList()->currentText().toStdString(), kThird);
}

TEST_F(IntegrationsTest, ListAnswerWithoutTotalCountIsReportedAfterRequestOk)
{
    Open();
    GetDevices();
    server->SetFault({emu::NetFault::Status, 200}); // a JSON error body, yet status 200
    Click(kGetDevices);
    EXPECT_EQ(StatusText(), "Device list answer has no totalCount");
    EXPECT_EQ(DevList()->count(), 3);
}

// What a real server does that the window has to meet: whose token it is, the application ID of
// the settings file and the base URL as typed.
struct ListCase {
    const char *name;
    emu::TokenKind kind;
    QString applicationId;
    QString urlEnd; // typed after the server's base URL
    std::string status;
    std::vector<std::string> items;
    std::vector<std::string> targets;
};
void PrintTo(const ListCase &c, std::ostream *out) { *out << c.name; }

class ListTest : public IntegrationsTest, public testing::WithParamInterface<ListCase> {};

TEST_P(ListTest, ListsWhatTheServerGives)
{
    options.settings.applicationId = GetParam().applicationId;
    Open(ThreeDevices(), GetParam().kind);
    Edit("LM_REST_lbe_URL")->setText(QString::fromStdString(server->BaseUrl()) + GetParam().urlEnd);
    Click(kGetDevices);
    EXPECT_EQ(StatusText(), GetParam().status);
    EXPECT_EQ(DevListItems(), GetParam().items);
    std::vector<std::string> targets;
    for (const emu::RecordedRequest &request : server->Requests()) targets.push_back(request.target);
    EXPECT_EQ(targets, GetParam().targets);
}

const std::vector<std::string> kAll = {kFirst, kSecond, kThird};
const std::string kEveryDevice = "/api/devices?limit=1000";
const std::string kApplication = "/api/devices?limit=1000&applicationID=1";

INSTANTIATE_TEST_SUITE_P(
    Integrations, ListTest,
    testing::Values(
        ListCase{"UserListsEveryDevice", emu::TokenKind::AdminUser, "", "", "Request OK", kAll, {kEveryDevice}},
        ListCase{"ApiKeyWithApplication", emu::TokenKind::ApiKey, "1", "", "Request OK", kAll, {kApplication}},
        ListCase{"ApiKeyWithoutApplication", emu::TokenKind::ApiKey, "", "",
                 "Unexpected response status code: 500 (the token is an API key: set applicationId under [netserver] "
                 "in the settings file)",
                 {}, {kEveryDevice}},
        ListCase{"OtherApplication", emu::TokenKind::ApiKey, "2", "", "Request OK", {}, {
                 "/api/devices?limit=1000&applicationID=2"}},
        ListCase{"TrailingSlash", emu::TokenKind::AdminUser, "", "/", "Request OK", kAll, {kEveryDevice}},
        ListCase{"ApplicationIdNotANumber", emu::TokenKind::ApiKey, "x1", "",
                 "applicationId in the settings file must be a positive number", {}, {}}),
    kCaseName);

struct SendCase {
    const char *name;
    int portIndex;
    bool confirmed;
    std::string body;
};
void PrintTo(const SendCase &c, std::ostream *out) { *out << c.name; }

class SendTest : public IntegrationsTest, public testing::WithParamInterface<SendCase> {};

TEST_P(SendTest, QueuesOneDownlink)
{
    Open();
    GetDevices();
    DevList()->setCurrentIndex(1);
    SelectRadio(Find<QGroupBox>("LM_REST_GB_transport"), GetParam().portIndex);
    Find<QCheckBox>("LM_REST_check_confirmed")->setChecked(GetParam().confirmed);

    Click(kSend);
    EXPECT_EQ(StatusText(), "Request OK");
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/api/devices/" + kSecond + "/queue");
    Headers expected = ExpectedHeaders();
    expected.emplace_back("Content-Length", std::to_string(GetParam().body.size()));
    EXPECT_EQ(requests[1].headers, expected); // no Content-Type
    EXPECT_EQ(requests[1].body, GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Integrations, SendTest,
    testing::Values(
        SendCase{"Defaults", 2, false, R"({"deviceQueueItem":{"confirmed":false,"data":"BAMxxQAIWpg=","fPort":3}})"},
        SendCase{"Port1", 0, false, R"({"deviceQueueItem":{"confirmed":false,"data":"BAMxxQAIWpg=","fPort":1}})"},
        SendCase{"Confirmed", 2, true, R"({"deviceQueueItem":{"confirmed":true,"data":"BAMxxQAIWpg=","fPort":3}})"}),
    kCaseName);

struct UnsentCase {
    const char *name;
    QString data;
    bool deviceSelected;
    std::string status; // kMarker: the status stays as it was
};
void PrintTo(const UnsentCase &c, std::ostream *out) { *out << c.name; }

class UnsentTest : public IntegrationsTest, public testing::WithParamInterface<UnsentCase> {};

TEST_P(UnsentTest, SendsNothing)
{
    Open();
    if (GetParam().deviceSelected) GetDevices();
    const size_t before = server->Requests().size();
    Edit("LM_REST_Edit_command")->setText(GetParam().data);
    form->ShowStatus(QString::fromStdString(kMarker), 1);

    Click(kSend);
    EXPECT_EQ(StatusText(), GetParam().status);
    EXPECT_EQ(server->Requests().size(), before);
}

INSTANTIATE_TEST_SUITE_P(Integrations, UnsentTest,
                         testing::Values(UnsentCase{"EmptyData", "", true, "Error sending data"},
                                         UnsentCase{"OneCharacter", "0", true, "Error sending data"},
                                         UnsentCase{"NotHex", "0G", true, "Error sending data"},
                                         UnsentCase{"OnlySeparators", "  ", true, kMarker},
                                         UnsentCase{"NoDevice", "04 03", false, "Select Device"},
                                         UnsentCase{"NotHexAndNoDevice", "0G", false, "Error sending data"}),
                         kCaseName);

TEST_F(IntegrationsTest, ReadWithoutDeviceSaysSelectDevice)
{
    Open();
    Memo()->setPlainText(QString::fromStdString(kMarker));
    Click(kReadEvents);
    EXPECT_EQ(StatusText(), "Select Device");
    EXPECT_EQ(MemoText(), kMarker);
    EXPECT_TRUE(server->Requests().empty());
}

struct EventsCase {
    const char *name;
    int deviceIndex;
    std::string devEui;
    std::string output;
    std::string status = "Request OK";
};
void PrintTo(const EventsCase &c, std::ostream *out) { *out << c.name; }

class EventsTest : public IntegrationsTest, public testing::WithParamInterface<EventsCase> {};

TEST_P(EventsTest, ShowsTheNewestEventFirst)
{
    Open();
    GetDevices();
    DevList()->setCurrentIndex(GetParam().deviceIndex);
    Memo()->setPlainText(QString::fromStdString(kMarker));

    Click(kReadEvents);
    EXPECT_EQ(StatusText(), GetParam().status);
    EXPECT_EQ(MemoText(), GetParam().output);
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/api/devices/" + GetParam().devEui + "/events");
    EXPECT_EQ(requests[1].headers, ExpectedHeaders());
}

INSTANTIATE_TEST_SUITE_P(
    Integrations, EventsTest,
    testing::Values(
        // No gateway time (no GPS): the time shown is when the server published the event.
        EventsCase{"TwoUplinks", 0, kFirst, "2. up  " + kTime2 + "  01 02  \n1. up  " + kTime1 + "   "},
        EventsCase{"ErrorEvent", 1, kSecond,
                   "1. error  " + kPublished + "   <codec returned no object>"},
        // The server sends nothing at all for a device without events.
        EventsCase{"NoEvents", 2, kThird, "", "No events"}),
    kCaseName);

enum class Breakage { WrongToken, NotFound, ServerDown };

struct FailureCase {
    const char *name;
    Breakage breakage;
    QString button;
    std::string status;
};
void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.name; }

class FailureTest : public IntegrationsTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ShowsWhyAndKeepsTheList)
{
    Open();
    GetDevices();
    const std::vector<std::string> devices = DevListItems();
    Memo()->setPlainText(QString::fromStdString(kMarker));
    switch (GetParam().breakage) {
    case Breakage::WrongToken: Edit("LM_REST_lbe_token")->setText("wrong-token"); break;
    case Breakage::NotFound: server->SetFault({emu::NetFault::Status, 404}); break;
    case Breakage::ServerDown: server->Stop(); break;
    }

    Click(GetParam().button);
    EXPECT_EQ(StatusText(), GetParam().status);
    EXPECT_EQ(DevListItems(), devices);
    // Only a read empties the events output, and it does so before its request.
    EXPECT_EQ(MemoText(), GetParam().button == kReadEvents ? "" : kMarker);
}

INSTANTIATE_TEST_SUITE_P(
    Integrations, FailureTest,
    testing::Values(
        FailureCase{"ListWrongToken", Breakage::WrongToken, kGetDevices, "Unexpected response status code: 401"},
        FailureCase{"EventsWrongToken", Breakage::WrongToken, kReadEvents, "Unexpected response status code: 401"},
        FailureCase{"QueueNotFound", Breakage::NotFound, kSend, "Error response code [404]!"},
        FailureCase{"ListServerDown", Breakage::ServerDown, kGetDevices, "Connection refused"},
        FailureCase{"QueueServerDown", Breakage::ServerDown, kSend, "Connection refused"},
        FailureCase{"EventsServerDown", Breakage::ServerDown, kReadEvents, "Connection refused"}),
    kCaseName);

TEST_F(IntegrationsTest, HostileDevEuiStaysOnePathSegment)
{
    const std::string hostile = "a/../b?x#y";
    Open({{hostile, "hostile", {}}});
    GetDevices();
    ASSERT_EQ(DevList()->currentText().toStdString(), hostile);

    Click(kSend);
    EXPECT_EQ(StatusText(), "Request OK");
    Click(kReadEvents);
    EXPECT_EQ(StatusText(), "No events");
    const auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/api/devices/a%2F%2E%2E%2Fb%3Fx%23y/queue");
    EXPECT_EQ(requests[2].target, "/api/devices/a%2F%2E%2E%2Fb%3Fx%23y/events");
}

} // namespace
