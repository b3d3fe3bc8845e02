#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>

#include "link/kernelunit_v2.h"
#include "ui/munit.h"
#include "ui_munit.h"

namespace {

// Every open uses the same line settings: 19200 baud, 8 data bits, no parity, 1 stop bit.
CPOpenParamRType PortSettings()
{
    CPOpenParamRType settings;
    settings.BaudRate = 19200;
    settings.DataBits = 8;
    settings.Parity = NoneParity;
    settings.StopBits = 1;
    settings.Flags = 0;
    settings.Reserved = 4096;
    return settings;
}

// Leading and trailing blanks and control characters go.
QString TrimmedPath(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= ' ') ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ') --end;
    return text.mid(begin, end - begin);
}

} // namespace

void TmForm::FillPortList()
{
    QStringList ports;
    for (const std::string &port : SplitPortList(ListPorts(options.portFolder.toStdString())))
        if (!port.empty()) ports << QString::fromStdString(port);
    // The demo's emulated modem sits in a folder of the user's own, which the list would not
    // look at; the demo names it here, as it does for lora-modem.
    const QString named = qEnvironmentVariable("LORA_MODEM_PORT");
    if (!named.isEmpty() && !ports.contains(named) && QFileInfo::exists(named)) ports << named;
    ports.sort();
    ports << options.settings.remotePorts;
    ui->PortCombo->clear();
    ui->PortCombo->addItems(ports);
    ui->PortCombo->setCurrentIndex(-1);
}

void TmForm::SetLinkControlsEnabled(bool enabled)
{
    ui->ReadBtn->setEnabled(enabled);
    ui->ClosePortBtn->setEnabled(enabled);
    ui->OpenBtn->setEnabled(!enabled);
    ui->WriteBtn->setEnabled(false);
    ui->DefBtn->setEnabled(false);
}

void TmForm::OpenBtnClick()
{
    if (ui->PortCombo->currentText().isEmpty()) {
        ShowStatus(QStringLiteral("Choose device port"), 1);
        return;
    }
    const QString path = TrimmedPath(ui->PortCombo->currentText());
    if (!Kernel) Kernel = new TExchangeKernel;
    Kernel->AnswerWaitMs = options.answerWaitMs;
    const CPOpenParamRType settings = PortSettings();
    if (Kernel->Open(path.toStdString(), &settings)) {
        ShowStatus(QStringLiteral("Port (device) opened"), 1);
        ShowStatus(path, 0);
        SetLinkControlsEnabled(true);
    } else {
        ShowStatus(QString::fromStdString(Kernel->GetLastError()), 1);
    }
}

void TmForm::ClosePortBtnClick()
{
    if (Kernel) {
        Kernel->Close();
        ShowStatus(QStringLiteral("Port(device) closed"), 1);
    }
    SetLinkControlsEnabled(false);
    ShowStatus(QString(), 0);
}

void TmForm::RefreshBtnClick()
{
    if (Kernel && Kernel->Opened) Kernel->Close();
    FillPortList();
    SetLinkControlsEnabled(false);
}
