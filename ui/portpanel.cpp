#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "link/kernelunit_v2.h"
#include "ui/adapterreturn.h"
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

// What a narrow field shows of a port: its path where it fits, else the path's last component
// (ttyUSB-emu), the whole path then going to the tooltip. Addresses of serial servers stay whole.
QString PortCaption(const QString &path, const QFontMetrics &metrics, int width)
{
    if (!path.startsWith('/') || metrics.horizontalAdvance(path) <= width) return path;
    return QFileInfo(path).fileName();
}

int ComboTextWidth(const QComboBox &combo)
{
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    return combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo).width();
}

} // namespace

void TmForm::ShowPortPanel(const QString &path)
{
    QLabel *panel = ui->StatusPanel0;
    const QString caption = PortCaption(path, panel->fontMetrics(), panel->contentsRect().width());
    panel->setText(caption);
    panel->setToolTip(caption == path ? QString() : path);
}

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
    // On-board UARTs come after the adapters, which keep their order.
    for (const std::string &port : ListUartPorts(options.portFolder.toStdString(), options.uartTypeOf))
        if (!ports.contains(QString::fromStdString(port))) ports << QString::fromStdString(port);
    ports << options.settings.remotePorts;
    ui->PortCombo->clear();
    const QFontMetrics metrics = ui->PortCombo->fontMetrics();
    const int width = ComboTextWidth(*ui->PortCombo);
    for (const QString &port : ports) {
        const QString caption = PortCaption(port, metrics, width);
        ui->PortCombo->addItem(caption, port);
        if (caption != port) ui->PortCombo->setItemData(ui->PortCombo->count() - 1, port, Qt::ToolTipRole);
    }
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
    const QString path = TrimmedPath(ui->PortCombo->currentData().toString());
    std::string fault;
    const std::optional<Rs485Wish> rs485 = Rs485WishOf(options.settings.rs485, fault);
    if (!rs485) {
        ShowStatus(QString::fromStdString("[line] " + fault), 1);
        return;
    }
    adapterReturn->Stop(); // another port: the lost one is no longer waited for
    if (!Kernel) Kernel = new TExchangeKernel;
    Kernel->AnswerWaitMs = options.answerWaitMs;
    Kernel->Rs485 = *rs485;
    Kernel->Echo = options.settings.echo;
    const CPOpenParamRType settings = PortSettings();
    if (Kernel->Open(path.toStdString(), &settings)) {
        const QString note = QString::fromStdString(Kernel->OpenNote);
        ShowStatus(QStringLiteral("Port (device) opened") + (note.isEmpty() ? QString() : "; " + note), 1);
        ShowPortPanel(path);
        SetLinkControlsEnabled(true);
        adapterReturn->Watch(path);
    } else {
        ShowStatus(QString::fromStdString(Kernel->GetLastError()), 1);
    }
}

void TmForm::ClosePortBtnClick()
{
    adapterReturn->Stop();
    if (Kernel) {
        Kernel->Close();
        ShowStatus(QStringLiteral("Port(device) closed"), 1);
    }
    SetLinkControlsEnabled(false);
    ShowPortPanel(QString());
}

void TmForm::RefreshBtnClick()
{
    adapterReturn->Stop();
    if (Kernel && Kernel->Opened) Kernel->Close();
    FillPortList();
    SetLinkControlsEnabled(false);
}

// The status line keeps what the operation that met the loss said; only a loss seen while idle
// is said here. "Закрыть" stays live: it ends the wait.
void TmForm::PortLostWhileOpen(const QString &text)
{
    if (!ui->StatusPanel1->text().contains(text)) ShowStatus(text, 1);
    ui->ReadBtn->setEnabled(false);
    ui->WriteBtn->setEnabled(false);
    ui->DefBtn->setEnabled(false);
}

void TmForm::PortBack(const QString &was, const QString &now)
{
    ShowStatus(QStringLiteral("Port \"%1\" is back (now %2)").arg(was, now), 1);
    ShowPortPanel(now);
    SetLinkControlsEnabled(true);
}
