#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QToolButton>

#include <functional>

#include "firmware/bootdownload.h"
#include "firmware/flashfile.h"
#include "firmware/kernelbootlink.h"
#include "link/kernelunit_v2.h"
#include "ui/munit.h"
#include "ui/pagesupport.h"
#include "ui_munit.h"

namespace {

// What the "Open" dialog offers in each mode; the filter in its "description|patterns" form. The
// title and the filter are translated where the dialog is asked for.
struct OpenFileMode {
    const char *title;
    const char *filter;
    const char *defaultSuffix;
};

const OpenFileMode &ModeFor(bool rootMode, bool recreateMode)
{
    static const OpenFileMode normal{QT_TRANSLATE_NOOP("TmForm", "Выберите файл прошивки"),
                                     QT_TRANSLATE_NOOP("TmForm", "Файл прошивки  (*.xeh)|*.xeh"), "xeh"};
    static const OpenFileMode root{QT_TRANSLATE_NOOP("TmForm", "Выберите файл прошивки (ROOTMODE)"),
                                   QT_TRANSLATE_NOOP("TmForm", "Файл прошивки  (*.hex*.xeh)|*.hex;*.xeh"), "hex"};
    static const OpenFileMode recreate{QT_TRANSLATE_NOOP("TmForm", "Выберите файл прошивки (RECREATE->.xeh)"),
                                       QT_TRANSLATE_NOOP("TmForm", "Файл прошивки  (*.hex*.xeh)|*.hex;*.xeh"), "hex"};
    return recreateMode ? recreate : rootMode ? root : normal;
}

// Qt takes a filter's patterns from its last parentheses, separated by blanks. The description
// is kept as it stands; the pattern list is added after it unless the description already
// ends with exactly that list ("(*.hex*.xeh)" reads as one pattern to Qt, so it does not).
QString QtFileFilter(const QString &filter)
{
    const QString description = filter.section('|', 0, 0);
    const QString patterns = '(' + filter.section('|', 1).split(';').join(' ') + ')';
    return description.endsWith(patterns) ? description : description + ' ' + patterns;
}

// Reports the modifiers held at every mouse press on the watched widget (a double click is a
// press too), before the click that follows.
class PressModifiers : public QObject {
public:
    PressModifiers(QObject *parent, std::function<void(Qt::KeyboardModifiers)> onPress)
        : QObject(parent), onPress_(std::move(onPress))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            onPress_(static_cast<QMouseEvent *>(event)->modifiers());
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(Qt::KeyboardModifiers)> onPress_;
};

// Texts from the firmware layer carry the bootloader's answers as raw 8-bit bytes.
QString ByteText(const std::string &text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

StatusSink StatusPanel1(TmForm *form)
{
    return [form](const std::string &text) { form->ShowStatus(ByteText(text), 1); };
}

// The bar follows the percentage at the end of the progress caption; the bare title resets it.
void ShowProgress(QLabel *label, QProgressBar *bar, const std::string &caption)
{
    static const QRegularExpression percent(QStringLiteral(" - (\\d+)\\]$"));
    label->setText(ByteText(caption));
    const QRegularExpressionMatch match = percent.match(label->text());
    bar->setValue(match.hasMatch() ? match.captured(1).toInt() : 0);
}

std::string LocalPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

void TmForm::SetupFirmwareGroup()
{
    ui->LM_FlashOpenFile->installEventFilter(
        new PressModifiers(ui->LM_FlashOpenFile, [this](Qt::KeyboardModifiers shift) { LM_FlashOpenFileMouseDown(shift); }));
    connect(ui->LM_FlashOpenFile, &QToolButton::clicked, this, &TmForm::LM_FlashOpenFileClick);
    connect(ui->LM_FlashWrite, &QToolButton::clicked, this, &TmForm::LM_FlashWriteClick);
}

void TmForm::LM_FlashOpenFileMouseDown(Qt::KeyboardModifiers shift)
{
    RootMode = shift.testFlags(Qt::ShiftModifier | Qt::ControlModifier);
    RecreateMode = RootMode && shift.testFlag(Qt::AltModifier);
}

void TmForm::LM_FlashOpenFileClick()
{
    const OpenFileMode &mode = ModeFor(RootMode, RecreateMode);
    const QString path = options.hooks.openFileDialog(this, tr(mode.title), QtFileFilter(tr(mode.filter)),
                                                      QString::fromLatin1(mode.defaultSuffix));
    if (path.isEmpty()) return;
    FlashFileName = path;
    ui->LM_BootFileLbl->setText("File: <" + QFileInfo(path).fileName() + ">");
    if (!RecreateMode) return;
    // The label and FlashFileName stay with the HEX file; a failure has been reported.
    CreateTypedFlashFile(LocalPath(path), StatusPanel1(this));
    RecreateMode = false;
    RootMode = false;
}

void TmForm::LM_FlashWriteClick()
{
    if (!QFileInfo(FlashFileName).isFile()) return;
    if (!LinkReady() || !CheckModbusAddress()) {
        ShowStatus(QStringLiteral("Device not connected/opened/bootmode"), 1);
        return;
    }
    FlashRows rows;
    if (!LoadFlashRows(LocalPath(FlashFileName), rows, StatusPanel1(this))) return;

    TExchangeKernel *kernel = Kernel;
    kernel->SetBusy(true);
    if (ui->LM_FlashKeepSettings->isChecked()) {
        const QString outcome = DownloadKeepingSettings(rows);
        if (FormClosing) return;
        kernel->SetBusy(false);
        ShowStatus(outcome, 1);
        return;
    }
    KernelBootLink link(*kernel);
    DownloadFlashRows(link, rows, FlashDownloadEvents());
    if (!FormClosing) kernel->SetBusy(false);
}

DownloadEvents TmForm::FlashDownloadEvents()
{
    DownloadEvents events;
    events.Status = StatusPanel1(this);
    events.BootLoaderCaption = [this](const std::string &text) { ui->LM_bootLoaderVerLBl->setText(ByteText(text)); };
    events.ProgressCaption = [this](const std::string &text) {
        ShowProgress(ui->LM_bootDLProgress, ui->LM_bootDLProgressBar, text);
    };
    // The window stays live between rows. Closing it frees the kernel (FormClose) from inside
    // processEvents; the download then ends here, before the link is touched again.
    events.BeforeRow = [this] {
        QCoreApplication::processEvents();
        return !FormClosing;
    };
    return events;
}
