// logo-icon SVG PNG SIZE: writes the program's icon, the logo's mast on a rounded square in the
// window's blue, as a scalable SVG file and as a PNG of SIZE x SIZE pixels. Both come from the
// one drawing of the mast, so they show the same picture.
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>

#include "ui/logoshape.h"

namespace {

constexpr const char *kBlue = "#0095ff"; // the window's colour
constexpr double kCorner = 0.18;         // corner radius, of the side
constexpr double kMastSide = 0.8;        // the mast's square, of the side
constexpr double kMastLeft = 0.1;
constexpr double kMastTop = 0.136; // centres the mast and its waves

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string Point(double x, double y)
{
    return Number(x) + " " + Number(y);
}

std::string Svg(double side)
{
    using namespace LogoMast;
    const double mast = kMastSide * side;
    auto x = [&](double at) { return kMastLeft * side + at * mast; };
    auto y = [&](double at) { return kMastTop * side + at * mast; };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(side) + "\" height=\"" +
                      Number(side) + "\" viewBox=\"0 0 " + Point(side, side) + "\">\n";
    svg += "  <rect width=\"" + Number(side) + "\" height=\"" + Number(side) + "\" rx=\"" + Number(kCorner * side) +
           "\" fill=\"" + kBlue + "\"/>\n";
    svg += "  <g fill=\"none\" stroke=\"#ffffff\" stroke-width=\"" + Number(kPenWidth * mast) +
           "\" stroke-linecap=\"round\">\n";
    svg += "    <path d=\"M" + Point(x(kTopX), y(kTopY)) + " L" + Point(x(kTopX), y(kFootY)) + "\"/>\n";
    svg += "    <path d=\"M" + Point(x(kTopX - kBaseHalf), y(kFootY)) + " L" + Point(x(kTopX + kBaseHalf), y(kFootY)) +
           "\"/>\n";
    const double start = kWaveStartDegrees * std::numbers::pi / 180;
    const double end = (kWaveStartDegrees + kWaveSpanDegrees) * std::numbers::pi / 180;
    for (int wave = 1; wave <= kWaves; ++wave) {
        const double radius = kWaveStep * wave;
        // Counter-clockwise on the screen is SVG's negative sweep.
        svg += "    <path d=\"M" + Point(x(kTopX + radius * std::cos(start)), y(kTopY - radius * std::sin(start))) +
               " A" + Point(radius * mast, radius * mast) + " 0 0 0 " +
               Point(x(kTopX + radius * std::cos(end)), y(kTopY - radius * std::sin(end))) + "\"/>\n";
    }
    svg += "  </g>\n</svg>\n";
    return svg;
}

QImage Png(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kBlue));
    painter.drawRoundedRect(QRectF(0, 0, side, side), kCorner * side, kCorner * side);
    DrawLogoMast(painter, QPointF(kMastLeft * side, kMastTop * side), kMastSide * side, Qt::white);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    const int side = argc == 4 ? std::atoi(argv[3]) : 0;
    if (side <= 0) {
        std::fprintf(stderr, "usage: %s SVG PNG SIZE\n", argv[0]);
        return 2;
    }
    std::ofstream svg(argv[1], std::ios::trunc);
    svg << Svg(side);
    svg.close();
    if (!svg) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (!Png(side).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
