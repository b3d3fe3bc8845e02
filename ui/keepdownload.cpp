// The download with "Сохранить настройки" ticked: the settings come back after firmware that
// rewrites its settings area.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include "cli/errors.h"
#include "cli/keepsettings.h"
#include "device/modemcommand.h"
#include "device/parameters.h"
#include "device/parameterwrite.h"
#include "device/wholemodem.h"
#include "firmware/kernelbootlink.h"
#include "link/kernelunit_v2.h"
#include "ui/munit.h"
#include "ui/pagesupport.h"
#include "ui_munit.h"

namespace {

// After the boot-mode command the modem starts its bootloader; each try waits up to about a
// third of a second for its identification.
constexpr int kBootLoaderTries = 10;

// Lets the window run for a while, as the wait for new firmware must not freeze it.
void KeepWindowLive(std::chrono::milliseconds time)
{
    // A local event loop, rather than a sleep, keeps the window painting and taking input. The
    // single-shot timer quits the loop after the given time. A close can happen during the wait,
    // so callers check FormClosing afterwards.
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

bool TmForm::AwaitBootLoader()
{
    // IdentifyBootLoader is tried up to kBootLoaderTries times over the kernel's link, with events
    // processed between tries.
    KernelBootLink link(*Kernel);
    std::string version;
    for (int tries = 0; tries < kBootLoaderTries; ++tries) {
        if (IdentifyBootLoader(link, version)) return true;
        QCoreApplication::processEvents();
        // FormClosing is tested first because FormClose deletes Kernel and sets it to null; the
        // short-circuit keeps the null pointer from being read.
        if (FormClosing || !Kernel->Opened) return false;
    }
    return false;
}

bool TmForm::AwaitNewFirmware(std::string &about)
{
    // The about text is read until it comes back or kNewFirmwareBound has passed since the first
    // try. A TModemError means the new firmware is not answering yet.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            about = ReadAboutText(GlobalModem());
            return true;
        } catch (const TModemError &) {
            // Still starting.
        }
        // The time is checked only after a failed read, so at least one read is always made.
        if (waited.elapsed() >= std::chrono::milliseconds(kNewFirmwareBound).count()) return false;
        KeepWindowLive(kNewFirmwarePoll);
        if (FormClosing || !Kernel->Opened) return false;
    }
}

QString TmForm::DownloadKeepingSettings(const FlashRows &rows)
{
    const ModemContext modem = GlobalModem();
    try {
        // Every parameter is read before anything is written. The saved configuration is taken
        // from the image just read.
        ReadWholeModem(modem);
    } catch (const TModemError &) {
        return tr("Настройки не считаны: %1").arg(LastErrorText());
    }
    const Configuration saved = ConfigurationOf(modem.image, true);
    QString file;
    try {
        // The settings go to a file before boot mode, so every later failure message can name that
        // file.
        file = QString::fromStdString(SaveSettingsBeforeFlash(modem.image));
    } catch (const CommandFailed &error) {
        return tr("Настройки не сохранены: %1").arg(QString::fromStdString(error.what()));
    }
    // Boot mode is an ordinary write of the command item. An unconfirmed write or a silent
    // bootloader stops here. When the form is closing, the empty string leaves the status
    // unchanged.
    if (WriteParameterItem(modem, kItemCommand, ModemCommandData(ModemCommand::BootMode)) != WriteOutcome::Written ||
        !AwaitBootLoader())
        return FormClosing ? QString() : tr("Загрузчик не ответил: %1; настройки в %2").arg(LastErrorText(), file);

    QString downloadStatus;
    DownloadEvents events = FlashDownloadEvents();
    const StatusSink show = events.Status;
    // The last download status is kept for the failure message and still reaches the original
    // sink.
    events.Status = [&downloadStatus, show](const std::string &text) {
        downloadStatus = QString::fromLatin1(text.data(), qsizetype(text.size()));
        show(text);
    };
    KernelBootLink link(*Kernel);
    // FormClosing is checked again, because the window may have been closed during the download.
    if (DownloadFlashRows(link, rows, events) != DownloadResult::Complete || FormClosing)
        return FormClosing ? QString() : tr("%1; настройки в %2").arg(downloadStatus, file);

    std::string about;
    if (!AwaitNewFirmware(about))
        return FormClosing ? QString() : tr("Модем не ответил после загрузки; настройки в %1").arg(file);
    ui->LM_lb_about->setText(QString::fromStdString(about));
    Restoration restoration;
    try {
        // The saved configuration is written back to the new firmware. A TModemError stops the
        // restore and reports the settings file.
        restoration = RestoreSettings(modem, saved);
    } catch (const TModemError &) {
        return tr("Настройки не записаны: %1; настройки в %2").arg(LastErrorText(), file);
    }
    // There are three outcomes: some keys not restored; nothing needing a restore because the
    // firmware kept the settings; or a count of keys restored.
    if (!restoration.notRestored.empty())
        return tr("Восстановлено: %1; не восстановлено: %2; настройки в %3")
            .arg(restoration.restored.size())
            .arg(QString::fromStdString(NotRestoredKeys(restoration)), file);
    if (restoration.restored.empty()) return tr("Настройки сохранились при загрузке");
    return tr("Настройки восстановлены: %1").arg(restoration.restored.size());
}
