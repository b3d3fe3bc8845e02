#include "ui/logo.h"

#include <QPainter>
#include <QPainterPath>

QPixmap MakeLogo(const QSize &size)
{
    const int side = qMax(16, qMin(size.width(), size.height()) - 10);
    QPixmap pixmap(side * 3, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    // A mast with three radio waves, then the name.
    const QPointF top(side * 0.5, side * 0.35);
    painter.setPen(QPen(Qt::white, side / 14.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(top, QPointF(side * 0.5, side * 0.95));
    painter.drawLine(QPointF(side * 0.3, side * 0.95), QPointF(side * 0.7, side * 0.95));
    for (int wave = 1; wave <= 3; ++wave) {
        const qreal radius = side * 0.13 * wave;
        const QRectF arc(top.x() - radius, top.y() - radius, 2 * radius, 2 * radius);
        painter.drawArc(arc, 30 * 16, 120 * 16);
    }
    QFont font(QStringLiteral("Nimbus Sans"));
    font.setPixelSize(side / 3);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(side, 0, side * 2, side), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("LoRaWAN\nRS-485"));
    return pixmap;
}
