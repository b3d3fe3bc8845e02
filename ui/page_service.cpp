#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <exception>
#include <string>

#include "device/hextext.h"
#include "device/integerrule.h"
#include "device/modemdata.h"
#include "link/kernelunit_v2.h"
#include "link/listenstep.h"
#include "ui/munit.h"
#include "ui/pagesupport.h"
#include "ui_munit.h"

namespace {

constexpr int32_t kEchoMinimumMs = 5;
// Each echo tick sleeps its wait on the window's thread; a longer wait would freeze the window.
constexpr int32_t kEchoMaximumWaitMs = 500;
// The listener may run for hours; beyond this many lines the oldest go.
constexpr int kListenMaxLines = 5000;

// The wait before each read in echo mode, in ms; set when echo mode is switched on.
int32_t EchoReadSleep = 10;

// A typed echo setting; a text that is no integer counts as 0.
int32_t EchoSetting(const QLineEdit *edit)
{
    int32_t value = 0;
    return ParseInteger(edit->text().toStdString(), value) ? value : 0;
}

// Why typed echo settings cannot be taken; empty when they can.
QString EchoSettingsRefusal(int32_t period, int32_t wait)
{
    if (period < kEchoMinimumMs || wait < kEchoMinimumMs)
        return QCoreApplication::translate("TmForm", "Недопустимое значение параметра ECHO режима (<5 мс)");
    if (wait > kEchoMaximumWaitMs)
        return QCoreApplication::translate("TmForm", "Недопустимое значение параметра ECHO режима (ожидание >500 мс)");
    return {};
}

} // namespace

void TmForm::SetupServicePage()
{
    // The output only ever grows at the top; an undo history would keep every dropped line.
    ui->LM_Lmemo_listen->setUndoRedoEnabled(false);
    connect(ui->LM_btn_test, &QPushButton::clicked, this, &TmForm::LM_btn_testClick);
    connect(ui->LM_btn_listenport, &QPushButton::clicked, this, &TmForm::LM_btn_listenportClick);
    connect(ui->LM_btn_listenport1, &QPushButton::clicked, this, &TmForm::LM_btn_listenport1Click);
    connect(ui->LM_ECHOModCheck, &QCheckBox::clicked, this, &TmForm::LM_ECHOModCheckClick);
    connect(ListenPortTimer, &QTimer::timeout, this, &TmForm::ListenPortTimerTimer);
}

// Writes the typed number into the test cell, reads it back and compares the texts, so a
// value typed in any other form than plain decimal reports an error.
void TmForm::LM_btn_testClick()
{
    const QString typed = ui->LM_lbe_test_byte->text();
    if (!WriteParameter(kItemTestValue)) return;
    ui->LM_lbe_test_byte->setText(QStringLiteral("***"));
    if (!ReadBackParameter(kItemTestValue)) return;
    const QString value = QString::number(ModemData.Sram.TestValue);
    ShowStatus(value == typed ? QStringLiteral("Test ok") : QStringLiteral("Test error"), 1);
    ui->LM_lbe_test_byte->setText(value);
}

// The button's Tag counts the lines; 1 means nothing has arrived since the start or clear.
void TmForm::LM_btn_listenportClick()
{
    const bool listening = ui->LM_btn_listenport->isChecked();
    ui->LM_btn_listenport->setText(listening ? QStringLiteral("[STOP]") : QStringLiteral("[START]"));
    if (listening) {
        ListenPortTimer->start();
        ui->LM_Lmemo_listen->clear();
    } else {
        ListenPortTimer->stop();
    }
    SetTag(ui->LM_btn_listenport, 1);
}

void TmForm::ListenPortTimerTimer()
{
    if (!LinkReady()) return;
    try {
        const int line = Tag(ui->LM_btn_listenport);
        if (line == 1) ShowStatus(QStringLiteral("Listening started..."), 1);
        const ListenLook look = ListenOnce(*Kernel, ui->LM_ECHOModCheck->isChecked(), EchoReadSleep);
        if (look.received.empty()) {
            // Silence is normal; an adapter that has gone is worth saying.
            if (Kernel->PortLost()) ShowStatus(LastErrorText(), 1);
            return;
        }

        AddListenLine(QString::number(line) + ". " + HexText(look.received));
        if (look.echoed) AddListenLine(">> " + HexText(look.received));
        SetTag(ui->LM_btn_listenport, line + 1);
    } catch (const std::exception &) {
        // A failed tick is only a missed look at the line; the kernel keeps the reason.
    }
}

void TmForm::AddListenLine(const QString &line)
{
    InsertLineAtTop(ui->LM_Lmemo_listen, line);
    QTextDocument *document = ui->LM_Lmemo_listen->document();
    if (document->blockCount() <= kListenMaxLines) return;
    QTextCursor oldest(document->lastBlock());
    oldest.movePosition(QTextCursor::PreviousCharacter); // takes the line break before it as well
    oldest.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    oldest.removeSelectedText();
}

// Switching echo mode changes the timer's period, never whether the listener runs.
void TmForm::LM_ECHOModCheckClick()
{
    const bool wasRunning = ListenPortTimer->isActive();
    if (ui->LM_ECHOModCheck->isChecked()) {
        const int32_t period = EchoSetting(ui->LM_Edit_ECHO_TOut);
        const int32_t wait = EchoSetting(ui->LM_Edit_ECHO_ReadSleep);
        if (const QString refusal = EchoSettingsRefusal(period, wait); !refusal.isEmpty()) {
            ShowStatus(refusal, 1);
            ui->LM_ECHOModCheck->setChecked(false);
            LM_ECHOModCheckClick(); // as a click on the cleared box
            return;
        }
        ListenPortTimer->stop();
        ListenPortTimer->setInterval(period);
        EchoReadSleep = wait;
    } else {
        ListenPortTimer->stop();
        ListenPortTimer->setInterval(kListenPlainIntervalMs);
    }
    if (wasRunning) ListenPortTimer->start();
}

void TmForm::LM_btn_listenport1Click()
{
    ui->LM_Lmemo_listen->clear();
    SetTag(ui->LM_btn_listenport, 1);
}
