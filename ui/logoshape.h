#pragma once

#include <QColor>
#include <QPainter>

// The mast with three radio waves that the logo and the program's icon show, in a square of
// side 1 with y growing downwards. Angles are Qt's: counter-clockwise from three o'clock.
namespace LogoMast {
constexpr double kPenWidth = 1.0 / 14;
constexpr double kTopX = 0.5;
constexpr double kTopY = 0.35;   // where the mast ends and the waves are centred
constexpr double kFootY = 0.95;  // the mast's foot and its base line
constexpr double kBaseHalf = 0.2; // half the base line
constexpr double kWaveStep = 0.13; // wave n has the radius n * kWaveStep
constexpr int kWaves = 3;
constexpr int kWaveStartDegrees = 30;
constexpr int kWaveSpanDegrees = 120;
} // namespace LogoMast

// Draws the mast into the square of the given side whose top left corner is at origin.
void DrawLogoMast(QPainter &painter, const QPointF &origin, qreal side, const QColor &color);
