#pragma once

class QWidget;

// Shows the window, notes the moment its first paint is over, lets it idle for a second, and
// prints "shown <CLOCK_MONOTONIC ns> peak <VmHWM KiB>" on standard output. Returns the exit
// code: 0, or 1 when the window was never painted.
int ShowAndReport(QWidget &window);
