#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulator/netserver/netserveremulator.h"
#include "tests/ui/formfixture.h"
#include "ui/radiogroup.h"

using Headers = std::vector<std::pair<std::string, std::string>>;

// Shaped like the server's tokens; its middle part is what no output may hold.
inline const QString kTokenMiddle = "eyJpc3MiOiJ0ZXN0LXNlcnZlciJ9";
inline const QString kToken = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9." + kTokenMiddle + ".c2lnbmF0dXJl";
inline const std::string kFirst = "0102030405060708";
inline const std::string kSecond = "1112131415161718";
inline const std::string kThird = "2122232425262728";
inline const std::string kTime1 = "2024-05-14T09:21:07.123456Z";
inline const std::string kTime2 = "2024-05-14T09:31:07.654321Z";
inline const std::string kPublished = "2024-05-14T10:00:00.100000Z";
inline const std::string kMarker = "untouched";

inline const QString kGetDevices = "LM_REST_btn_GetLoraDevices";
inline const QString kSend = "LM_REST_btn_senddata";
inline const QString kReadEvents = "LM_REST_btn_readdata";

// Cases are named, in test names and in failure messages, by their name member.
inline const auto kCaseName = [](const auto &info) { return std::string(info.param.name); };

inline std::vector<emu::EmuDevice> ThreeDevices()
{
    return {{kFirst, "modem-1", {emu::UplinkEvent(kFirst, kTime1, "", 1), emu::UplinkEvent(kFirst, kTime2, "AQI=", 2)}},
            {kSecond, "modem-2", {emu::ErrorEvent(kSecond, kPublished, "codec returned no object")}},
            {kThird, "modem-3", {}}};
}

// The network page against the server emulator, which speaks v3 unless a test sets the
// settings' API version before Open.
class IntegrationsTest : public FormFixture {
protected:
    void TearDown() override
    {
        if (form) {
            for (const QString &text : {Status(0), Status(1), Memo()->toPlainText()}) {
                EXPECT_FALSE(text.contains(kToken)) << text.toStdString();
                EXPECT_FALSE(text.contains(kTokenMiddle)) << text.toStdString();
            }
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor must go with the request";
        FormFixture::TearDown();
    }

    // A server holding devices and a window whose fields point at it.
    void Open(std::vector<emu::EmuDevice> devices = ThreeDevices(), emu::TokenKind kind = emu::TokenKind::AdminUser,
              emu::ApiVersion version = emu::ApiVersion::V3)
    {
        server = std::make_unique<emu::NetServerEmulator>(ServerToken(version), std::move(devices), kind, version);
        ASSERT_TRUE(server->Start());
        options.settings.baseUrl = QString::fromStdString(server->BaseUrl());
        options.settings.token = kToken;
        CreateForm();
    }

    // Fills the device list from the server; the first device gets selected.
    void GetDevices()
    {
        Click(kGetDevices);
        ASSERT_EQ(StatusText(), "Request OK");
        ASSERT_GT(DevList()->count(), 0);
    }

    // Texts as std::string, so that a failure prints them readably.
    std::string StatusText() { return Status(1).toStdString(); }
    std::string MemoText() { return Memo()->toPlainText().toStdString(); }
    std::vector<std::string> DevListItems()
    {
        std::vector<std::string> items;
        for (int i = 0; i < DevList()->count(); ++i) items.push_back(DevList()->itemText(i).toStdString());
        return items;
    }

    // v4 takes the token only after "Bearer ", which the field leaves out.
    static std::string ServerToken(emu::ApiVersion version)
    {
        return (version == emu::ApiVersion::V4 ? "Bearer " : "") + kToken.toStdString();
    }

    Headers ExpectedHeaders(emu::ApiVersion version = emu::ApiVersion::V3) const
    {
        return {{"Host", "127.0.0.1:" + std::to_string(server->Port())},
                {"Accept", "application/json"},
                {"Grpc-Metadata-Authorization", ServerToken(version)}};
    }

    QComboBox *DevList() { return Find<QComboBox>("LM_REST_Cmb_DevList"); }
    QPlainTextEdit *Memo() { return Find<QPlainTextEdit>("LM_REST_memo_readdata"); }
    QLineEdit *Edit(const QString &name) { return Find<QLineEdit>(name); }

    std::unique_ptr<emu::NetServerEmulator> server;
};
