#pragma once

#include <QPointer>
#include <QWidget>

// The ring that shows which control has the keyboard focus: a dark blue line
// just outside the control, with a white gap between them, so that it shows
// on the window's white and grey bands and around its blue buttons alike
// (at least 3:1 against white and against the buttons' blue). It
// lies above the window's widgets, takes no mouse events and draws nothing
// inside the control, so the control looks and works as without it.
class FocusMark : public QWidget
{
    Q_OBJECT
public:
    // Lies on window, above everything in it.
    explicit FocusMark(QWidget *window);

    // Rings target (a widget of the window), or nothing when null.
    void follow(QWidget *target);
    QWidget *target() const { return marked; }

    // A dark blue, darker than the window's buttons and selected tab.
    static QColor colour();
    // Logical pixels: the gap between control and ring, and the ring's width.
    static constexpr int Gap = 1;
    static constexpr int Width = 2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    QPointer<QWidget> marked;
};
