/*
 * Polls a condition every 5 ms while Qt processes events and timers, until it holds or time runs
 * out.
 */
#include "tests/faults/eventwait.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

constexpr int kSliceMs = 5;

} // namespace

bool WaitUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // done() is checked before the clock, so a condition already true returns true even with a
        // limit of 0, and a wait may overrun by one slice.
        if (clock.elapsed() > limitMs) return false;
        QTest::qWait(kSliceMs);
    }
    return true;
}
