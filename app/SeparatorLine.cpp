#include "app/SeparatorLine.h"

#include <QPainter>

SeparatorLine::SeparatorLine(QWidget *parent) : QFrame(parent) {}

void SeparatorLine::paintEvent(QPaintEvent *event)
{
    const bool horizontal = frameShape() == QFrame::HLine;
    if ((!horizontal && frameShape() != QFrame::VLine) || frameShadow() == QFrame::Plain ||
        lineWidth() != 1 || midLineWidth() != 0) {
        QFrame::paintEvent(event);
        return;
    }

    const QColor dark = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    const bool sunken = frameShadow() == QFrame::Sunken;
    const QColor &first = sunken ? dark : light;
    const QColor &second = sunken ? light : dark;

    // The pixels of Qt's own shaded line of width 1 at 100 %.
    QPainter painter(this);
    if (horizontal) {
        const int y = height() / 2 - 1;
        painter.fillRect(QRect(0, y, width(), 1), first);
        painter.fillRect(QRect(0, y + 1, width() - 1, 1), second);
    } else {
        const int x = width() / 2 - 1;
        painter.fillRect(QRect(x, 0, 1, height()), first);
        // Qt's own top pixel of the second column; at a fractional scale it
        // comes out as a hook of a pixel and a half.
        const qreal ratio = devicePixelRatioF();
        if (qFuzzyCompare(ratio, qreal(qRound(ratio))))
            painter.fillRect(QRect(x + 1, 0, 1, 1), first);
        painter.fillRect(QRect(x + 1, 1, 1, height() - 2), second);
    }
}
