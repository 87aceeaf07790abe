/*
 * Paints the window's small pictures, the application icon and the brand mark with QPainter. The
 * functions that return an image make a fresh canvas and draw in its units, and the canvas's
 * device pixel ratio turns those into pixels, so coordinates stay the same at each scale. The
 * brand mark and the window buttons go through shared helpers, which keeps their variants alike.
 * No state is kept between calls, but the font lookups need a running QGuiApplication.
 */
#include "Icons.h"

#include "Artwork.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>

namespace Icons {

namespace {

// The "V" of the brand, drawn into a box of the given size with two arms of the given width.
void paintMark(QPainter &p, const QRectF &box, qreal armWidth, const QColor &left,
               const QColor &right)
{
    // Half the stroke plus half a unit, so that the round caps stay inside the box: arms 6 wide
    // start 3.5 in from its edges.
    const qreal inset = armWidth / 2 + 0.5;
    const QPointF topLeft(box.left() + inset, box.top() + inset);
    const QPointF topRight(box.right() - inset, box.top() + inset);
    const QPointF tip(box.center().x(), box.bottom() - inset);
    p.setPen(strokePen(left, armWidth));
    p.drawLine(topLeft, tip);
    // The right arm is painted second and so covers the left one where they meet at the tip.
    p.setPen(strokePen(right, armWidth));
    p.drawLine(tip, topRight);
}

QFont pillFont()
{
    QFont font;
    const QString family = chineseFamily();
    if (!family.isEmpty())
        font.setFamily(family);
    // Set in pixels, not points, so that the text keeps its size in the fixed-height pill whatever
    // the screen's DPI.
    font.setPixelSize(14);
    // The pills sit on any ground, so subpixel colour fringes would show.
    font.setStyleStrategy(
        QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    return font;
}

// A window-button glyph centred in a square; hovered buttons get a light ground.
QImage windowButton(int size, const QColor &ground, const QColor &ink, bool crossed, int scale)
{
    QImage image = makeCanvas(QSize(size, size), scale, ground);
    QPainter p(&image);
    prepare(p);
    // The 50-pixel pictures are shown at 35 pixels: a 2-pixel stroke lands near 1.4 pixels.
    const qreal unit = size / 50.0;
    p.setPen(QPen(ink, 2.0 * unit, Qt::SolidLine, Qt::FlatCap));
    const QPointF c(size / 2.0, size / 2.0);
    // Both glyphs scale with the button: at size 35 the unit is 0.7, so the cross reaches 5.25
    // from the centre along each axis and the bar 5.6.
    if (crossed) {
        const qreal h = 7.5 * unit;
        p.drawLine(c + QPointF(-h, -h), c + QPointF(h, h));
        p.drawLine(c + QPointF(-h, h), c + QPointF(h, -h));
    } else {
        const qreal h = 8.0 * unit;
        p.drawLine(c + QPointF(-h, 0), c + QPointF(h, 0));
    }
    return image;
}

} // namespace

// Prefers a family with "Micro Hei" in its name, then takes the first one that supports Simplified
// Chinese. The result is empty when there is none, and callers then keep the default font.
QString chineseFamily()
{
    const QFontDatabase db;
    const QStringList families = db.families(QFontDatabase::SimplifiedChinese);
    for (const QString &f : families) {
        if (f.contains(QLatin1String("Micro Hei"), Qt::CaseInsensitive))
            return f;
    }
    return families.isEmpty() ? QString() : families.first();
}

void paintBrandMark(QPainter &p, const QRectF &area)
{
    // The shorter side sets the mark's height, and its box is 1.15 times as wide, centred in the
    // area: 56 x 45 gives a box 51.75 x 45, starting 2.125 from the left.
    const qreal side = qMin(area.width(), area.height());
    const QRectF box(area.left() + (area.width() - side * 1.15) / 2,
                     area.top() + (area.height() - side) / 2, side * 1.15, side);
    paintMark(p, box, side * 0.22, Palette::blue, Palette::blueDeep);
}

QImage brandMark(int width, int height, int scale)
{
    QImage image = makeCanvas(QSize(width, height), scale);
    QPainter p(&image);
    prepare(p);
    paintBrandMark(p, QRectF(0, 0, width, height));
    return image;
}

QImage appIcon(int size)
{
    QImage image = makeCanvas(QSize(size, size), 1);
    QPainter p(&image);
    prepare(p);
    // All measures are fractions of the size, so each icon size is drawn afresh rather than scaled
    // down from a larger picture.
    const QRectF tile(size * 0.03, size * 0.03, size * 0.94, size * 0.94);
    QLinearGradient shade(tile.topLeft(), tile.bottomLeft());
    shade.setColorAt(0, Palette::blue);
    shade.setColorAt(1, Palette::blueDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(tile, size * 0.22, size * 0.22);
    const qreal markHeight = size * 0.42;
    // The box starts 0.46 of its height above the centre, not half, so the mark sits slightly low:
    // at size 100 it spans 30.68 to 72.68.
    const QRectF box(size / 2.0 - markHeight * 0.6, size / 2.0 - markHeight * 0.46,
                     markHeight * 1.2, markHeight);
    paintMark(p, box, size * 0.13, Qt::white, QColor(221, 238, 253));
    return image;
}

QImage statusPill(int width, const QString &text, bool connected, int scale)
{
    const int height = 30;
    QImage image = makeCanvas(QSize(width, height), scale);
    QPainter p(&image);
    prepare(p);

    // The half-unit inset puts the one-unit outline on whole pixels at scale 1 and keeps it from
    // being cut off at the edges.
    const QRectF outline(0.5, 0.5, width - 1.0, height - 1.0);
    const qreal radius = outline.height() / 2;
    p.setPen(QPen(connected ? Palette::blueSoft : Palette::line, 1.0));
    p.setBrush(connected ? QColor(240, 247, 254) : QColor(Qt::white));
    p.drawRoundedRect(outline, radius, radius);

    const QFont font = pillFont();
    const QFontMetricsF fm(font);
    const qreal dot = 8.0;
    const qreal gap = 7.0;
    const qreal textWidth = fm.horizontalAdvance(text);
    // Dot, gap and text are centred as one group, then rounded to a whole unit: a text 60 wide in
    // a pill of 120 gives 22.5, so 23. The width is not checked against the text, so the caller
    // must choose one that holds it.
    const qreal left = qRound((width - (dot + gap + textWidth)) / 2);

    p.setPen(Qt::NoPen);
    p.setBrush(connected ? Palette::blue : Palette::grey);
    p.drawEllipse(QRectF(left, (height - dot) / 2, dot, dot));

    p.setFont(font);
    p.setPen(Palette::dark);
    // Centre the ink of the text, not its line box: CJK and Latin faces place it differently.
    const QRectF ink = fm.tightBoundingRect(text);
    // The ink rectangle is measured from the baseline with y downwards, so its centre is usually
    // negative: ink from -11 to 1 has its centre at -5, which puts the baseline at 15 + 5 = 20.
    const qreal baseline = qRound(height / 2.0 - ink.center().y());
    p.drawText(QPointF(left + dot + gap, baseline), text);
    return image;
}

QImage cloudUpload(const QColor &colour, int scale)
{
    QImage image = makeCanvas(QSize(40, 40), scale);
    QPainter p(&image);
    prepare(p);

    // Three circles and a rectangle are united into one path before stroking, so that no inner
    // edges show. The rectangle fills the space between the outer circles and ends at y = 29,
    // level with their lowest points.
    QPainterPath cloud;
    cloud.addEllipse(QPointF(12.5, 22.5), 6.5, 6.5);
    QPainterPath lobe;
    lobe.addEllipse(QPointF(20.0, 16.5), 8.5, 8.5);
    cloud = cloud.united(lobe);
    // addEllipse() and addRect() add to a path, so it is emptied before each new shape.
    lobe = QPainterPath();
    lobe.addEllipse(QPointF(27.5, 22.5), 6.5, 6.5);
    cloud = cloud.united(lobe);
    lobe = QPainterPath();
    lobe.addRect(QRectF(12.5, 20.0, 15.0, 9.0));
    cloud = cloud.united(lobe).simplified();

    p.setPen(strokePen(colour, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cloud);

    // The arrow leaves through a gap in the cloud's floor.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear mode erases to transparency whatever the fill colour. The gap, y 27 to 31, takes in
    // the whole floor stroke at 28 to 30, so it must be cut after the outline and before the
    // arrow.
    p.fillRect(QRectF(16.0, 27.0, 8.0, 4.0), Qt::transparent);
    // Without this the arrow would erase pixels instead of painting them.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(strokePen(colour, 2.0));
    p.drawLine(QPointF(20.0, 33.0), QPointF(20.0, 19.0));
    p.drawPolyline(polygon({QPointF(16.0, 23.0), QPointF(20.0, 19.0), QPointF(24.0, 23.0)}));
    return image;
}

QImage gyroscope(const QColor &colour, int scale)
{
    QImage image = makeCanvas(QSize(40, 40), scale);
    QPainter p(&image);
    prepare(p);
    const QPointF c(20.0, 18.0);

    p.setPen(strokePen(colour, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 11.0, 11.0);
    p.drawLine(QPointF(20.0, 4.5), QPointF(20.0, 31.0));

    // The spinning rotor is a tinted disc, so the frame does not read as a globe's meridian.
    QColor tint = colour;
    tint.setAlpha(70);
    p.setBrush(tint);
    // The pen is still the opaque one, so the rotor gets a solid rim, while the axis drawn before
    // it shows through the tint.
    p.drawEllipse(c, 11.0, 4.0);

    // Pivot tower the frame balances on.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(polygon(
        {QPointF(18.8, 31.0), QPointF(21.2, 31.0), QPointF(24.5, 35.5), QPointF(15.5, 35.5)}));
    return image;
}

QImage info(const QColor &colour, int scale)
{
    QImage image = makeCanvas(QSize(26, 26), scale);
    QPainter p(&image);
    prepare(p);
    p.setPen(strokePen(colour, 1.6));
    p.setBrush(Qt::NoBrush);
    // Radius 11.2 plus half the 1.6 stroke makes 12, which leaves one unit free on each side of
    // the 26-unit canvas.
    p.drawEllipse(QPointF(13.0, 13.0), 11.2, 11.2);
    p.setPen(strokePen(colour, 2.0));
    p.drawLine(QPointF(13.0, 12.0), QPointF(13.0, 18.5));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(13.0, 8.2), 1.35, 1.35);
    return image;
}

QImage minimise(bool hovered, int scale)
{
    // Hovering changes only the ground; the glyph keeps its place, so swapping the two pictures
    // does not make it jump.
    return windowButton(50, hovered ? Palette::hover : QColor(Qt::transparent), Palette::dark,
                        false, scale);
}

QImage cross(bool hovered, int scale)
{
    return windowButton(50, hovered ? Palette::hover : QColor(Qt::transparent), Palette::dark, true,
                        scale);
}

QImage minimiseInverted(int scale)
{
    // Drawn at 35 directly, with an opaque black ground; the stroke comes out at 1.4 units.
    return windowButton(35, Qt::black, Qt::white, false, scale);
}

QImage crossInverted(int scale)
{
    return windowButton(35, Qt::black, Qt::white, true, scale);
}

QImage triangleRight(int scale)
{
    QImage image = makeCanvas(QSize(6, 10), scale);
    QPainter p(&image);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::grey);
    p.drawPolygon(polygon({QPointF(0.5, 0.5), QPointF(5.8, 5.0), QPointF(0.5, 9.5)}));
    return image;
}

QImage comboArrow(int scale)
{
    // The ground is opaque white, so the picture covers whatever lies beneath it.
    QImage image = makeCanvas(QSize(26, 26), scale, Qt::white);
    QPainter p(&image);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::dark);
    p.drawPolygon(polygon({QPointF(8.5, 11.0), QPointF(17.5, 11.0), QPointF(13.0, 16.0)}));
    return image;
}

} // namespace Icons
