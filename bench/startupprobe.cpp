#include "bench/startupprobe.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "bench/memory.h"
#include "bench/monotonic.h"

namespace {

constexpr int kIdleMs = 1000;    // how long the shown window idles before its peak is read
constexpr int kGiveUpMs = 20000; // a window that is never painted ends the probe all the same

// The first paint of a window paints all its children in the same pass; a zero timer started
// then fires once that pass is over.
class FirstPaint : public QObject {
public:
    int64_t shownNs = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            QTimer::singleShot(0, this, [this] {
                shownNs = MonotonicNs();
                QTimer::singleShot(kIdleMs, qApp, &QCoreApplication::quit);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool painted = false;
};

} // namespace

int ShowAndReport(QWidget &window)
{
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    QTimer::singleShot(kGiveUpMs, qApp, &QCoreApplication::quit);
    window.show();
    QApplication::exec();
    if (firstPaint.shownNs == 0) return 1;
    std::printf("shown %lld peak %ld\n", static_cast<long long>(firstPaint.shownNs), PeakResidentKib());
    return 0;
}
