/*
 * Draws a two-coloured ring around one control, as a child widget of the window laid over it.
 * follow() picks the control and watches its events; place() fits the ring to it or hides it, and
 * runs again whenever the control moves, resizes, shows or hides.
 */
#include "app/FocusMark.h"

#include <QEvent>
#include <QPainter>

namespace {

constexpr int Margin = FocusMark::Gap + FocusMark::Width;

} // namespace

FocusMark::FocusMark(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("focusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

QColor FocusMark::colour()
{
    return QColor(10, 60, 140);
}

void FocusMark::follow(QWidget *target)
{
    if (marked == target) {
        place();
        return;
    }
    // The pointer is null once the old control is destroyed, so there may be no filter to remove.
    if (marked)
        marked->removeEventFilter(this);
    marked = target;
    if (marked)
        marked->installEventFilter(this);
    place();
}

void FocusMark::place()
{
    QWidget *const window = parentWidget();
    // Asked relative to the window, so a control on a hidden page loses its ring, while a window
    // not yet shown does not hide it.
    if (!marked || !marked->isVisibleTo(window)) {
        hide();
        return;
    }
    const QRect area(marked->mapTo(window, QPoint(0, 0)), marked->size());
    // Margin is 1 + 2 = 3: a control of 80 x 30 at (100, 50) gets a ring widget of 86 x 36 at (97,
    // 47).
    setGeometry(area.adjusted(-Margin, -Margin, Margin, Margin));
    raise();
    show();
    update();
}

bool FocusMark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == marked) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusMark::paintEvent(QPaintEvent *)
{
    // Four bands each, so that nothing is drawn over the control itself.
    const auto frame = [](QPainter &painter, const QRectF &outer, qreal width,
                          const QColor &colour) {
        painter.fillRect(QRectF(outer.left(), outer.top(), outer.width(), width), colour);
        painter.fillRect(QRectF(outer.left(), outer.bottom() - width, outer.width(), width),
                         colour);
        painter.fillRect(
            QRectF(outer.left(), outer.top() + width, width, outer.height() - 2 * width), colour);
        painter.fillRect(
            QRectF(outer.right() - width, outer.top() + width, width, outer.height() - 2 * width),
            colour);
    };
    QPainter painter(this);
    // For 86 x 36 the blue bands are 2 thick; the white ones start 2 further in, at 82 x 32 and 1
    // thick, which leaves the control's 80 x 30 untouched.
    const QRectF outer(QPointF(0, 0), QSizeF(size()));
    frame(painter, outer, Width, colour());
    // White whatever lies under it, so the ring stands apart from a blue button.
    frame(painter, outer.adjusted(Width, Width, -Width, -Width), Gap, Qt::white);
}
