#include "ui/adapterreturn.h"

#include <QSocketNotifier>
#include <QTimer>

#include "link/adapteridentity.h"
#include "link/devicewatch.h"
#include "link/kernelunit_v2.h"

namespace {

// How soon the loss is looked for again while an operation holds the link: it ends by itself,
// with its own text, and only then is the port closed.
constexpr int kBusyLookMs = 100;

} // namespace

AdapterReturn::AdapterReturn(QString portFolder, QObject *parent) : QObject(parent), portFolder_(std::move(portFolder))
{
}

AdapterReturn::~AdapterReturn() = default;

void AdapterReturn::Watch(const QString &path)
{
    Stop();
    if (!path.startsWith('/')) return;
    path_ = path.toStdString();
    identity_ = StableAdapterName(path_, portFolder_.toStdString());
    watch_ = WatchDevices({identity_, path_});
    if (!watch_) return;
    notifier_ = new QSocketNotifier(watch_->Descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &AdapterReturn::Woke);
}

void AdapterReturn::Stop()
{
    delete notifier_;
    notifier_ = nullptr;
    watch_.reset();
    waiting_ = false;
}

void AdapterReturn::Woke()
{
    if (!watch_) return;
    watch_->Drain();
    if (waiting_) TryReopen();
    else LookForLoss();
}

void AdapterReturn::LookForLoss()
{
    if (!watch_ || !Kernel || !Kernel->Opened) return;
    if (Kernel->Busy) {
        if (!lookPending_) {
            lookPending_ = true;
            QTimer::singleShot(kBusyLookMs, this, [this] {
                lookPending_ = false;
                LookForLoss();
            });
        }
        return;
    }
    if (!Kernel->PortLost()) return;
    const QString text = QString::fromStdString(Kernel->GetLastError());
    Kernel->Close();
    waiting_ = true;
    emit Lost(text);
    TryReopen(); // it may be back already
}

void AdapterReturn::TryReopen()
{
    if (!Kernel || Kernel->Opened) return;
    // Only the same adapter: its stable name leading to a device again. Another adapter that
    // took the old kernel name meanwhile has a stable name of its own.
    const std::string now = KernelNameNow(identity_, portFolder_.toStdString());
    if (now.empty() || !Kernel->Open(now)) return;
    waiting_ = false;
    const QString was = QString::fromStdString(path_);
    path_ = now;
    emit Back(was, QString::fromStdString(now));
}
