/*
 * Geometry helpers that keep a window inside a screen's available area.
 */
#include "ui/windowplacement.h"

#include <algorithm>

namespace {

constexpr QSize kLeastFrame{4, 28}; // 2 px borders, a 24 px title bar

int FittedCoordinate(int wanted, int length, int start, int extent)
{
    if (length > extent) return start;
    // For example, wanted 1900, length 400 and an area of 0..1920 give clamp(1900, 0, 1520) =
    // 1520.
    return std::clamp(wanted, start, start + extent - length);
}

} // namespace

QPoint FittedPosition(QPoint wanted, QSize size, QRect screen, QRect available)
{
    const QPoint onScreen = screen.topLeft() + wanted;
    return {FittedCoordinate(onScreen.x(), size.width(), available.left(), available.width()),
            FittedCoordinate(onScreen.y(), size.height(), available.top(), available.height())};
}

QSize RoomForWindow(QSize available, QSize frameExtra)
{
    // expandedTo takes the larger value in each dimension, so a frame reported as 0x0 still
    // subtracts 4x28.
    return available - frameExtra.expandedTo(kLeastFrame);
}
