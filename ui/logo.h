#pragma once

#include <QPixmap>
#include <QSize>

// The program's own logo, drawn to fit the given size.
QPixmap MakeLogo(const QSize &size);
