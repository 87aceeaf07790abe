#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// Small pictures of the title bar, the tab row and the file row.
namespace Icons {
QImage brandMark(int width, int height);
QImage appIcon(int size);
QImage statusPill(int width, const QString &text, bool connected);
QImage cloudUpload(const QColor &colour);
QImage gyroscope(const QColor &colour);
QImage info(const QColor &colour);
QImage minimise(bool hovered);
QImage cross(bool hovered);
QImage minimiseInverted();
QImage crossInverted();
QImage triangleRight();
QImage comboArrow();
// The family used for the pill texts; empty when no font with Chinese glyphs is installed.
QString chineseFamily();
} // namespace Icons
