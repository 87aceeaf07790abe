#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// Small pictures of the title bar, the tab row and the file row.
namespace Icons {
// Each is drawn scale pixels to the unit: 1 for the picture, 2 for its @2x twin.
QImage brandMark(int width, int height, int scale);
// The brand's "V" as brandMark() draws it, fitted into an area of a painting.
void paintBrandMark(QPainter &p, const QRectF &area);
QImage appIcon(int size);
QImage statusPill(int width, const QString &text, bool connected, int scale);
QImage cloudUpload(const QColor &colour, int scale);
QImage gyroscope(const QColor &colour, int scale);
QImage info(const QColor &colour, int scale);
QImage minimise(bool hovered, int scale);
QImage cross(bool hovered, int scale);
QImage minimiseInverted(int scale);
QImage crossInverted(int scale);
QImage triangleRight(int scale);
QImage comboArrow(int scale);
// The family used for the pill texts; empty when no font with Chinese glyphs is installed.
QString chineseFamily();
} // namespace Icons
