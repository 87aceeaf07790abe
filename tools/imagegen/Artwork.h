#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QSize>

// Colours shared by every drawing, taken from the window's own style sheets.
namespace Palette {
const QColor blue(66, 165, 245);     // highlight colour of the selected tab
const QColor blueDeep(30, 136, 229); // shaded side of blue shapes
const QColor blueSoft(187, 222, 251);
const QColor dark(51, 58, 64);     // text colour of the window
const QColor grey(134, 142, 150);  // idle icons and the disconnected lamp
const QColor line(214, 219, 224);  // outlines on white
const QColor hover(229, 232, 235); // ground of a hovered window button
} // namespace Palette

// An empty canvas of size drawing units, scale pixels to the unit (1, or 2 for
// an @2x picture): transparent, or filled when the picture has a ground of its own.
inline QImage makeCanvas(QSize size, int scale, const QColor &ground = Qt::transparent)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(ground);
    return image;
}

inline void prepare(QPainter &p)
{
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                     QPainter::SmoothPixmapTransform);
}

// Round caps and joins everywhere, so that strokes of the same width match across icons.
inline QPen strokePen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

inline QPolygonF polygon(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}
