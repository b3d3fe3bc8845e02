/*
 * Draws the logo's mast from the unit-square constants in LogoMast, scaled by side and shifted by
 * origin: a vertical line, a base across its foot, and arcs centred on its top.
 */
#include "ui/logoshape.h"

#include <QPen>

void DrawLogoMast(QPainter &painter, const QPointF &origin, qreal side, const QColor &color)
{
    using namespace LogoMast;
    auto at = [&](double x, double y) { return origin + QPointF(x * side, y * side); };
    painter.setPen(QPen(color, side * kPenWidth, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QPointF top = at(kTopX, kTopY);
    painter.drawLine(top, at(kTopX, kFootY));
    painter.drawLine(at(kTopX - kBaseHalf, kFootY), at(kTopX + kBaseHalf, kFootY));
    for (int wave = 1; wave <= kWaves; ++wave) {
        // With side 40 the waves have radii 5.2, 10.4 and 15.6. drawArc takes sixteenths of a
        // degree, hence the * 16.
        const qreal radius = side * kWaveStep * wave;
        const QRectF arc(top.x() - radius, top.y() - radius, 2 * radius, 2 * radius);
        painter.drawArc(arc, kWaveStartDegrees * 16, kWaveSpanDegrees * 16);
    }
}
