#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window of frame size goes on a screen when it wants to be at wanted (from the screen's
// top-left): there when it fits into the available area; else moved just far enough to lie
// wholly inside it; along a side too long to fit, at the area's start, so the title bar can
// always be grabbed.
QPoint FittedPosition(QPoint wanted, QSize size, QRect screen, QRect available);

// The room a window has inside an available area when its frame adds frameExtra to its size. A
// window manager may tell the frame only once the window is mapped, so at least a common title
// bar and borders are counted.
QSize RoomForWindow(QSize available, QSize frameExtra);
