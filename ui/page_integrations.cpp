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
#include "netserver/devicelist.h"
#include "netserver/downlink.h"
#include "netserver/eventscan.h"
#include "netserver/restrequest.h"
#include "netserver/urls.h"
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

// Every request of the page: its status texts go to panel 1 at once, since the event loop
// waits until the request has ended.
bool NetServerRequest(TmForm &form, std::string &answer, const std::string &url, const std::string &token,
                      RestMethod method, const std::string &body = {}, bool collectStream = false,
                      std::string *serverMessage = nullptr)
{
    const WaitCursor waitCursor;
    const StatusSink showStatus = [&form](const std::string &text) {
        form.ShowStatus(QString::fromStdString(text), 1);
        form.repaint();
    };
    return RestRequest(answer, url, token, method, body, showStatus, collectStream, RestLimits{}, serverMessage);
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

void TmForm::LM_REST_btn_GetLoraDevicesClick()
{
    const std::string applicationId = options.settings.applicationId.toStdString();
    if (!applicationId.empty() && !IsApplicationId(applicationId)) {
        ShowStatus(QStringLiteral("applicationId in the settings file must be a positive number"), 1);
        return;
    }
    std::string answer, serverMessage;
    const bool answered =
        NetServerRequest(*this, answer, DevicesUrl(ui->LM_REST_lbe_URL->text().toStdString(), applicationId),
                         ui->LM_REST_lbe_token->text().toStdString(), rmGet, {}, false, &serverMessage);
    if (!answered && RefusedForApiKey(500, serverMessage))
        ShowStatus(QStringLiteral("Unexpected response status code: 500 (the token is an API key: set "
                                  "applicationId under [netserver] in the settings file)"),
                   1);
    if (answer.empty()) return;

    const DeviceListReading reading = ReadDeviceList(answer);
    if (reading.replaceList) {
        ui->LM_REST_Cmb_DevList->clear();
        for (const std::string &devEui : reading.devEuis)
            ui->LM_REST_Cmb_DevList->addItem(QString::fromStdString(devEui));
        ui->LM_REST_Cmb_DevList->setCurrentIndex(0);
    }
    // Says what is wrong with an answer that came with "Request OK", so it goes last.
    if (!reading.statusText.empty()) ShowStatus(QString::fromStdString(reading.statusText), 1);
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

    const std::string body = BuildDownlinkBody(data, ui->LM_REST_check_confirmed->isChecked(),
                                               RadioIndex(ui->LM_REST_GB_transport) + 1);
    std::string answer; // only the status text tells the outcome
    NetServerRequest(*this, answer, QueueUrl(ui->LM_REST_lbe_URL->text().toStdString(), devEui),
                     ui->LM_REST_lbe_token->text().toStdString(), rmPost, body);
}

void TmForm::LM_REST_btn_readdataClick()
{
    const std::string devEui = ui->LM_REST_Cmb_DevList->currentText().toStdString();
    if (devEui.empty()) {
        ShowStatus(QStringLiteral("Select Device"), 1);
        return;
    }
    ui->LM_REST_memo_readdata->clear();

    std::string answer;
    NetServerRequest(*this, answer, EventsUrl(ui->LM_REST_lbe_URL->text().toStdString(), devEui),
                     ui->LM_REST_lbe_token->text().toStdString(), rmGet, {}, true);
    if (answer.empty()) return;

    const EventScan scan = ScanEvents(answer);
    for (const std::string &line : scan.lines)
        InsertLineAtTop(ui->LM_REST_memo_readdata, QString::fromStdString(line));
    if (scan.failed) ShowStatus(QStringLiteral("Data convertation error"), 1);
}
