#pragma once

#include <QFrame>

// A horizontal or vertical line frame whose two shades stay visible at
// fractional scale factors (125 %, 150 %, 175 %). Qt draws them as one-pixel
// cosmetic lines, which there fall on the frame's half-pixel edge and vanish;
// this frame fills them as pixel rectangles, in the same places as Qt at 100 %.
class SeparatorLine : public QFrame
{
    Q_OBJECT
public:
    explicit SeparatorLine(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
