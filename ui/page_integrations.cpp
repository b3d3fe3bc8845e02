#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

#include <string>

#include "device/hextext.h"
#include "netserver/apiprobe.h"
#include "netserver/devicelist.h"
#include "netserver/downlink.h"
#include "netserver/eventscan.h"
#include "netserver/restrequest.h"
#include "netserver/serverapi.h"
#include "netserver/urls.h"
#include "ui/brokerevents.h"
#include "ui/munit.h"
#include "ui/pagesupport.h"
#include "ui/radiogroup.h"
#include "ui_munit.h"

namespace {

// The window cannot react while a request runs; the cursor says why.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// The status texts of a request go to panel 1 at once, since the event loop waits until the
// request has ended.
StatusSink PanelOne(TmForm &form)
{
    return [&form](const std::string &text) {
        form.ShowStatus(QString::fromStdString(text), 1);
        form.repaint();
    };
}

// Every request of the page.
bool NetServerRequest(TmForm &form, const RestLimits &limits, std::string &answer, const std::string &url,
                      const std::string &token, RestMethod method, const std::string &body = {},
                      bool collectStream = false, std::string *serverMessage = nullptr)
{
    const WaitCursor waitCursor;
    return RestRequest(answer, url, token, method, body, PanelOne(form), collectStream, limits, serverMessage);
}

// What is wrong with the settings' application ID for a device list of the version; empty when
// nothing is. v4 lists the devices of one application only.
std::string ApplicationIdProblem(NetApi api, const std::string &applicationId)
{
    if (api == NetApi::V4 && applicationId.empty())
        return "ChirpStack v4 lists the devices of one application: set applicationId under [netserver] in the "
               "settings file to " + ApplicationIdNeeds(api);
    if (applicationId.empty() || IsApplicationIdFor(api, applicationId)) return {};
    return api == NetApi::V4 ? "applicationId in the settings file must be " + ApplicationIdNeeds(api)
                             : "applicationId in the settings file must be a positive number";
}

void ShowDeviceList(TmForm &form, QComboBox &list, const DeviceListReading &reading)
{
    if (reading.replaceList) {
        list.clear();
        for (const std::string &devEui : reading.devEuis) list.addItem(QString::fromStdString(devEui));
        list.setCurrentIndex(0);
    }
    // Says what is wrong with an answer that came with "Request OK", so it goes last.
    if (!reading.statusText.empty()) form.ShowStatus(QString::fromStdString(reading.statusText), 1);
}

// A URL cut to fit would send every request elsewhere, so what does not fit is said.
QString UrlTooLongText(int maxLength)
{
    return QStringLiteral("REST API URL longer than %1 characters").arg(maxLength);
}

} // namespace

void TmForm::SetupIntegrationsPage()
{
    connect(ui->LM_REST_lbe_URL, &QLineEdit::inputRejected, this,
            [this] { ShowStatus(UrlTooLongText(ui->LM_REST_lbe_URL->maxLength()), 1); });
    // The events output is refilled on every read; an undo history would only hold old reads.
    ui->LM_REST_memo_readdata->setUndoRedoEnabled(false);
    connect(ui->LM_REST_btn_GetLoraDevices, &QPushButton::clicked, this, &TmForm::LM_REST_btn_GetLoraDevicesClick);
    connect(ui->LM_REST_btn_senddata, &QPushButton::clicked, this, &TmForm::LM_REST_btn_senddataClick);
    connect(ui->LM_REST_btn_readdata, &QPushButton::clicked, this, &TmForm::LM_REST_btn_readdataClick);
}

void TmForm::ShowBaseUrl(const QString &url)
{
    if (url.size() <= ui->LM_REST_lbe_URL->maxLength()) ui->LM_REST_lbe_URL->setText(url);
    else ShowStatus(UrlTooLongText(ui->LM_REST_lbe_URL->maxLength()), 1);
}

std::optional<TmForm::NetServerAccess> TmForm::NetServerOfFields()
{
    const std::string baseUrl = ui->LM_REST_lbe_URL->text().toStdString();
    const std::string token = ui->LM_REST_lbe_token->text().toStdString();
    const std::string configured = options.settings.api.toStdString();
    const std::optional<NetApi> api = ParseNetApi(configured);
    if (!api) {
        ShowStatus(QStringLiteral("api in the settings file must be auto, v3 or v4, not %1")
                       .arg(QString::fromStdString(configured)),
                   1);
        return std::nullopt;
    }
    const ApiProbe probe = serverVersions.For(*api, baseUrl, token, [this](const std::string &base, const std::string &key) {
        const WaitCursor waitCursor;
        PanelOne(*this)(kRequestingText);
        return ProbeServerApi(base, key, RestLimits{});
    });
    if (!probe.ok) {
        ShowStatus(QString::fromStdString(probe.text), 1);
        return std::nullopt;
    }
    // A v3 server's outcomes read as they always have; only a v4 one found is worth a word.
    return NetServerAccess{baseUrl, TokenFor(probe.api, token), probe.api, probe.api == NetApi::V4 ? probe.text : ""};
}

// The version a probe found just now, after the outcome of the request it was asked for.
void TmForm::TellFoundApi(const std::string &found)
{
    if (!found.empty()) ShowStatus(ui->StatusPanel1->text() + " (" + QString::fromStdString(found) + ")", 1);
}

void TmForm::LM_REST_btn_GetLoraDevicesClick()
{
    const std::optional<NetServerAccess> server = NetServerOfFields();
    if (!server) return;
    const std::string applicationId = options.settings.applicationId.toStdString();
    if (const std::string problem = ApplicationIdProblem(server->api, applicationId); !problem.empty()) {
        ShowStatus(QString::fromStdString(problem), 1);
    } else {
        std::string answer, serverMessage;
        const bool answered = NetServerRequest(*this, options.restLimits, answer,
                                               DevicesUrl(server->base, applicationId, 0, server->api),
                                               server->token, rmGet, {}, false, &serverMessage);
        if (!answered && RefusedForApiKey(500, serverMessage))
            ShowStatus(QStringLiteral("Unexpected response status code: 500 (the token is an API key: set "
                                      "applicationId under [netserver] in the settings file)"),
                       1);
        if (!answer.empty()) ShowDeviceList(*this, *ui->LM_REST_Cmb_DevList, ReadDeviceList(answer, server->api));
    }
    TellFoundApi(server->found);
}

void TmForm::LM_REST_btn_senddataClick()
{
    bytes data;
    if (!HexTextToBytes(ui->LM_REST_Edit_command->text().toStdString(), data)) {
        ShowStatus(QStringLiteral("Error sending data"), 1);
        return;
    }
    const std::string devEui = ui->LM_REST_Cmb_DevList->currentText().toStdString();
    if (devEui.empty()) {
        ShowStatus(QStringLiteral("Select Device"), 1);
        return;
    }
    if (data.empty()) return; // only separators were typed: nothing to send, nothing to say

    const std::optional<NetServerAccess> server = NetServerOfFields();
    if (!server) return;
    const std::string body = BuildDownlinkBody(data, ui->LM_REST_check_confirmed->isChecked(),
                                               RadioIndex(ui->LM_REST_GB_transport) + 1, server->api);
    std::string answer; // only the status text tells the outcome
    NetServerRequest(*this, options.restLimits, answer, QueueUrl(server->base, devEui), server->token, rmPost, body);
    TellFoundApi(server->found);
}

void TmForm::LM_REST_btn_readdataClick()
{
    const std::string devEui = ui->LM_REST_Cmb_DevList->currentText().toStdString();
    if (devEui.empty()) {
        ShowStatus(QStringLiteral("Select Device"), 1);
        return;
    }
    ui->LM_REST_memo_readdata->clear();
    if (!options.settings.mqttUrl.isEmpty()) return ReadBrokerEventsOf(devEui);

    const std::optional<NetServerAccess> server = NetServerOfFields();
    if (!server) return;
    std::string answer;
    if (server->api == NetApi::V4) ShowStatus(QString::fromStdString(NoRestEventStreamText()), 1);
    else
        NetServerRequest(*this, options.restLimits, answer, EventsUrl(server->base, devEui), server->token, rmGet, {},
                         true);
    if (!answer.empty()) {
        const EventScan scan = ScanEvents(answer);
        for (const std::string &line : scan.lines)
            InsertLineAtTop(ui->LM_REST_memo_readdata, QString::fromStdString(line));
        if (scan.failed) ShowStatus(QStringLiteral("Data convertation error"), 1);
    }
    TellFoundApi(server->found);
}

// Uplinks live from the server's MQTT integration, shown as the events read over REST are.
void TmForm::ReadBrokerEventsOf(const std::string &devEui)
{
    const WaitCursor waitCursor;
    PanelOne(*this)(kRequestingText);
    const BrokerEvents events = ReadBrokerEvents(BrokerAccessOf(options.settings, devEui), devEui);
    for (const std::string &line : events.lines) InsertLineAtTop(ui->LM_REST_memo_readdata, QString::fromStdString(line));
    ShowStatus(QString::fromStdString(events.status), 1);
}
