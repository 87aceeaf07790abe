#include "Banners.h"

#include "Artwork.h"
#include "Icons.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

namespace Banners {

namespace {

const QSize kSize(920, 260);

// Gimbal parts, darkest first.
const QColor kCamera(40, 46, 51);
const QColor kBody = Palette::dark;
const QColor kMotor(78, 86, 94);
const QColor kControl(98, 106, 114);
const QColor kSheen(255, 255, 255, 30);

// Gimbals are drawn in their own units with the foot of the handle at (0, 0), y upwards
// negative; this much of the drawing lies above the foot.
const qreal kGimbalHeight = 266.0;

QImage background(int scale)
{
    QImage image = makeCanvas(kSize, scale, Qt::white);
    QPainter p(&image);
    prepare(p);
    QLinearGradient sky(0, 0, 0, kSize.height());
    sky.setColorAt(0, QColor(249, 251, 254));
    sky.setColorAt(1, QColor(232, 242, 252));
    p.fillRect(image.rect(), sky);

    // Two faint discs give the flat ground some depth without drawing the eye.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(66, 165, 245, 12));
    p.drawEllipse(QPointF(940, 30), 150, 150);
    p.drawEllipse(QPointF(40, 250), 120, 120);
    return image;
}

void floorShadow(QPainter &p, QPointF centre, qreal rx, qreal ry)
{
    QRadialGradient shade(centre, rx);
    shade.setColorAt(0, QColor(51, 58, 64, 40));
    shade.setColorAt(1, QColor(51, 58, 64, 0));
    p.save();
    p.translate(centre);
    p.scale(1.0, ry / rx);
    p.translate(-centre);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(centre, rx, rx);
    p.restore();
}

// A motor seen along its axis: housing, blue ring, bright hub.
void motorFace(QPainter &p, QPointF centre, qreal radius)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kMotor);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Palette::blue, radius * 0.2));
    p.drawEllipse(centre, radius * 0.52, radius * 0.52);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 220, 226));
    p.drawEllipse(centre, radius * 0.18, radius * 0.18);
}

void arm(QPainter &p, const QPolygonF &points, qreal width)
{
    p.setPen(QPen(kBody, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(points);
}

// Handle with its controls and the pan motor on top; common to both views.
void handleAndPan(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kBody);
    p.drawRoundedRect(QRectF(-17, -118, 34, 118), 13, 13);
    p.setBrush(kSheen);
    p.drawRoundedRect(QRectF(-12, -110, 5, 96), 2.5, 2.5);

    p.setBrush(kControl);
    p.drawEllipse(QPointF(0, -92), 7, 7);
    p.setBrush(QColor(170, 178, 186));
    p.drawEllipse(QPointF(0, -92), 3, 3);
    p.setBrush(Palette::blue);
    p.drawEllipse(QPointF(0, -72), 4.5, 4.5);
    p.setBrush(kControl);
    p.drawRoundedRect(QRectF(-6, -58, 12, 5), 2.5, 2.5);

    // Pan motor: its axis is the handle's, so it shows its side with a blue band.
    p.setBrush(kMotor);
    p.drawRoundedRect(QRectF(-21, -142, 42, 26), 7, 7);
    p.setBrush(Palette::blue);
    p.drawRect(QRectF(-21, -132, 42, 4));
}

// Seen from the side, lens to the left: the roll motor sits behind the camera and shows its
// side, the tilt motor faces the viewer; the charging port sits low on the handle.
void sideGimbal(QPainter &p)
{
    arm(p, polygon({QPointF(46, -200), QPointF(46, -228), QPointF(-4, -228)}), 12);

    // Camera body and lens, behind the tilt motor.
    p.setPen(Qt::NoPen);
    p.setBrush(kCamera);
    p.drawRoundedRect(QRectF(-70, -254, 76, 50), 8, 8);
    p.drawRoundedRect(QRectF(-44, -264, 22, 12), 3, 3);
    p.setBrush(kMotor);
    p.drawRoundedRect(QRectF(-92, -246, 26, 34), 4, 4);
    p.setBrush(QColor(30, 98, 160));
    p.drawEllipse(QPointF(-92, -229), 4.5, 14);
    p.setBrush(QColor(144, 202, 249, 160));
    p.drawEllipse(QPointF(-93, -234), 1.6, 4.5);

    handleAndPan(p);
    p.setBrush(QColor(28, 32, 36));
    p.drawRoundedRect(QRectF(-17, -36, 3, 10), 1.5, 1.5);

    arm(p, polygon({QPointF(0, -140), QPointF(0, -158), QPointF(46, -176), QPointF(46, -190)}), 13);
    p.setPen(Qt::NoPen);
    p.setBrush(kMotor);
    p.drawRoundedRect(QRectF(37, -215, 18, 38), 6, 6);
    p.setBrush(Palette::blue);
    p.drawRect(QRectF(44, -215, 4, 38));
    motorFace(p, QPointF(-4, -228), 15);
}

// Seen from behind the camera: the roll motor faces the viewer, the tilt motor shows its side.
void frontGimbal(QPainter &p)
{
    arm(p, polygon({QPointF(0, -184), QPointF(50, -184), QPointF(50, -214)}), 12);

    p.setPen(Qt::NoPen);
    p.setBrush(kCamera);
    p.drawRoundedRect(QRectF(-52, -258, 96, 56), 8, 8);
    p.drawRoundedRect(QRectF(-14, -267, 28, 11), 3, 3);
    QLinearGradient screen(0, -250, 0, -212);
    screen.setColorAt(0, QColor(100, 181, 246));
    screen.setColorAt(1, QColor(30, 136, 229));
    p.setBrush(screen);
    p.drawRoundedRect(QRectF(-42, -250, 56, 38), 4, 4);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1.5));
    p.drawLine(QPointF(-36, -231), QPointF(8, -231));
    p.setPen(Qt::NoPen);
    p.setBrush(kControl);
    p.drawEllipse(QPointF(29, -240), 4, 4);
    p.drawEllipse(QPointF(29, -224), 4, 4);

    p.setBrush(kMotor);
    p.drawRoundedRect(QRectF(41, -248, 18, 38), 6, 6);
    p.setBrush(Palette::blue);
    p.drawRect(QRectF(48, -248, 4, 38));

    handleAndPan(p);
    arm(p, polygon({QPointF(0, -140), QPointF(0, -170)}), 13);
    motorFace(p, QPointF(0, -184), 17);
}

// Places a gimbal drawing with its foot at the given point and the given height.
void placeGimbal(QPainter &p, void (*draw)(QPainter &), QPointF foot, qreal height,
                 bool mirrored = false)
{
    const qreal s = height / kGimbalHeight;
    p.save();
    p.translate(foot);
    p.scale(mirrored ? -s : s, s);
    draw(p);
    p.restore();
}

void laptop(QPainter &p, int scale)
{
    // Lid and display.
    p.setPen(Qt::NoPen);
    p.setBrush(kBody);
    p.drawRoundedRect(QRectF(150, 70, 200, 130), 9, 9);
    const QRectF display(158, 78, 184, 112);
    QLinearGradient glow(display.topLeft(), display.bottomLeft());
    glow.setColorAt(0, QColor(253, 254, 255));
    glow.setColorAt(1, QColor(233, 243, 252));
    p.setBrush(glow);
    p.drawRoundedRect(display, 3, 3);

    // A tool window on the display: title strip, upload symbol, progress.
    p.setBrush(Palette::blue);
    p.drawRoundedRect(QRectF(display.left(), display.top(), display.width(), 14), 3, 3);
    p.drawRect(QRectF(display.left(), display.top() + 7, display.width(), 7));
    p.setBrush(QColor(255, 255, 255, 200));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(display.right() - 10 - i * 9, display.top() + 7), 2.2, 2.2);
    p.drawImage(QPointF(230, 104), Icons::cloudUpload(Palette::blue, scale));
    p.setBrush(QColor(214, 228, 240));
    p.drawRoundedRect(QRectF(182, 160, 136, 7), 3.5, 3.5);
    p.setBrush(Palette::blue);
    p.drawRoundedRect(QRectF(182, 160, 88, 7), 3.5, 3.5);
    p.setBrush(QColor(120, 128, 136));
    p.drawEllipse(QPointF(250, 74), 1.5, 1.5);

    // Keyboard deck seen edge-on, with the thumb notch and the USB socket on its right.
    p.setBrush(QColor(206, 212, 218));
    p.drawRoundedRect(QRectF(128, 200, 244, 10), 5, 5);
    p.setBrush(QColor(180, 187, 194));
    p.drawRoundedRect(QRectF(128, 205, 244, 5), 2.5, 2.5);
    p.drawRoundedRect(QRectF(226, 200, 48, 3), 1.5, 1.5);
}

void usbEmblem(QPainter &p, QPointF c)
{
    p.setPen(QPen(Palette::blueSoft, 1.5));
    p.setBrush(Qt::white);
    p.drawEllipse(c, 15, 15);

    const QPen trident = strokePen(Palette::blue, 1.8);
    p.setPen(trident);
    p.drawLine(c + QPointF(0, 7), c + QPointF(0, -6));
    p.drawPolyline(polygon({c + QPointF(0, 4), c + QPointF(-6, -1), c + QPointF(-6, -3)}));
    p.drawPolyline(polygon({c + QPointF(0, 2), c + QPointF(6, -2), c + QPointF(6, -4)}));
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::blue);
    p.drawPolygon(polygon({c + QPointF(0, -10.5), c + QPointF(-3, -5.5), c + QPointF(3, -5.5)}));
    p.drawEllipse(c + QPointF(0, 8), 2.4, 2.4);
    p.drawEllipse(c + QPointF(-6, -4.5), 1.9, 1.9);
    p.drawRect(QRectF(c.x() + 4.3, c.y() - 7.8, 3.4, 3.4));
}

void rightAngleMark(QPainter &p, QPointF corner, qreal side, bool towardsLeft)
{
    const qreal dx = towardsLeft ? -side : side;
    p.setPen(strokePen(Palette::blue, 2.0));
    p.setBrush(QColor(66, 165, 245, 40));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(corner, corner + QPointF(dx, -side)).normalized());
    p.setPen(strokePen(Palette::blue, 2.0));
    p.drawPolyline(polygon(
        {corner + QPointF(0, -side), corner + QPointF(dx, -side), corner + QPointF(dx, 0)}));

    QFont font;
    const QString family = Icons::chineseFamily();
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(18);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Palette::blue);
    const QRectF label = towardsLeft ? QRectF(corner.x() - side - 58, corner.y() - 44, 50, 24)
                                     : QRectF(corner.x() + side + 8, corner.y() - 44, 50, 24);
    p.drawText(label, (towardsLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
               QStringLiteral("90°"));
}

// The table top the gimbal stands on.
void tableTop(QPainter &p, qreal axisX, qreal groundY, qreal halfWidth)
{
    p.setPen(strokePen(QColor(176, 186, 196), 3.0));
    p.drawLine(QPointF(axisX - halfWidth, groundY + 1.5),
               QPointF(axisX + halfWidth, groundY + 1.5));
}

} // namespace

QImage upgrade(int scale)
{
    QImage image = background(scale);
    QPainter p(&image);
    prepare(p);

    floorShadow(p, QPointF(250, 212), 140, 9);
    floorShadow(p, QPointF(702, 240), 60, 6);
    laptop(p, scale);

    const QPointF foot(702, 238);
    const qreal height = 190;
    const qreal s = height / kGimbalHeight;
    const QPointF port(foot.x() - 17 * s, foot.y() - 31 * s);

    // Cable from the laptop's socket, sagging towards the table, into the handle.
    QPainterPath cable(QPointF(384, 205));
    cable.cubicTo(QPointF(440, 205), QPointF(450, 236), QPointF(520, 236));
    cable.cubicTo(QPointF(590, 236), QPointF(610, port.y()), QPointF(port.x() - 14, port.y()));
    p.setPen(strokePen(QColor(96, 104, 112), 3.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 158, 166));
    p.drawRoundedRect(QRectF(372, 201, 14, 8), 2, 2);
    p.drawRoundedRect(QRectF(port.x() - 16, port.y() - 4, 14, 8), 2, 2);
    usbEmblem(p, QPointF(520, 236));

    placeGimbal(p, sideGimbal, foot, height);
    return image;
}

QImage calibration(int scale)
{
    QImage image = background(scale);
    QPainter p(&image);
    prepare(p);

    const qreal groundY = 232;
    const qreal height = 196;
    const qreal s = height / kGimbalHeight;
    const qreal handleHalf = 17 * s;

    const qreal frontX = 236;
    tableTop(p, frontX, groundY, 120);
    floorShadow(p, QPointF(frontX, groundY), 54, 5);
    placeGimbal(p, frontGimbal, QPointF(frontX, groundY), height);
    rightAngleMark(p, QPointF(frontX - handleHalf - 1, groundY), 16, true);

    // The side view faces the other way, lens to the right, so the pair frames the page.
    const qreal sideX = 700;
    tableTop(p, sideX, groundY, 120);
    floorShadow(p, QPointF(sideX, groundY), 54, 5);
    placeGimbal(p, sideGimbal, QPointF(sideX, groundY), height, true);
    rightAngleMark(p, QPointF(sideX + handleHalf + 1, groundY), 16, false);
    return image;
}

namespace {

// The banners' sky at another size, from white at the logo's side.
QImage installerSky(QSize size, QPointF from, QPointF to)
{
    QImage image = makeCanvas(size, 1, Qt::white);
    QPainter p(&image);
    QLinearGradient sky(from, to);
    sky.setColorAt(0, QColor(249, 251, 254));
    sky.setColorAt(1, QColor(220, 236, 251));
    p.fillRect(image.rect(), sky);
    return image;
}

// The installer's pictures are laid out at their 96-DPI size and drawn at another as that layout
// scaled to its height, centred across: Windows' 144-DPI controls are a little wider for their
// height than the 96-DPI ones.
void fitDesign(QPainter &p, QSize size, QSizeF design)
{
    const qreal s = size.height() / design.height();
    p.translate((size.width() - design.width() * s) / 2, 0);
    p.scale(s, s);
}

} // namespace

QImage installerWelcome(QSize size)
{
    const QSizeF design(164, 314);
    QImage image = installerSky(size, QPointF(0, 0), QPointF(0, size.height()));
    QPainter p(&image);
    prepare(p);
    fitDesign(p, size, design);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(66, 165, 245, 14));
    p.drawEllipse(QPointF(150, 40), 70, 70);
    Icons::paintBrandMark(p, QRectF(20, 24, 56, 45));

    const QPointF foot(88, 276);
    tableTop(p, foot.x(), foot.y(), 60);
    floorShadow(p, foot, 40, 4);
    placeGimbal(p, sideGimbal, foot, 168);
    // A band of the window's blue along the foot of the page, across the whole width.
    p.resetTransform();
    const qreal band = 6.0 * size.height() / design.height();
    p.fillRect(QRectF(0, size.height() - band, size.width(), band), Palette::blue);
    return image;
}

QImage installerHeader(QSize size)
{
    const QSizeF design(150, 57);
    QImage image = installerSky(size, QPointF(0, 0), QPointF(size.width(), 0));
    QPainter p(&image);
    prepare(p);
    fitDesign(p, size, design);
    const QSizeF logo(37, 30);
    Icons::paintBrandMark(p, QRectF(QPointF(34, (design.height() - logo.height()) / 2), logo));
    const QPointF foot(118, 53);
    floorShadow(p, foot, 22, 2.5);
    placeGimbal(p, sideGimbal, foot, 48);
    return image;
}

} // namespace Banners
