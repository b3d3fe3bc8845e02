/*
 * Draws the program's logo into a transparent pixmap three squares wide: the mast in the left
 * square and two lines of bold text across the other two.
 */
#include "ui/logo.h"

#include <QPainter>

#include "ui/logoshape.h"

QPixmap MakeLogo(const QSize &size)
{
    // For example, a 60x50 panel gives side 40 and a 120x40 pixmap; a side below 16 is raised to
    // 16.
    const int side = qMax(16, qMin(size.width(), size.height()) - 10);
    QPixmap pixmap(side * 3, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    // The mast with its waves, then the name.
    DrawLogoMast(painter, QPointF(0, 0), side, Qt::white);
    QFont font(QStringLiteral("Nimbus Sans"));
    font.setPixelSize(side / 3);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(side, 0, side * 2, side), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("LoRaWAN\nRS-485"));
    return pixmap;
}
