#pragma once

#include <QImage>

// The 920 x 260 pictures at the top of the upgrade and calibration pages, drawn
// scale pixels to the unit, and the installer's pictures.
namespace Banners {
// A computer joined by a USB cable to the gimbal.
QImage upgrade(int scale);
// The gimbal from the front and from the side, standing square to the table.
QImage calibration(int scale);

// The Windows installer's pictures, drawn at the size its pages show them
// (which depends on the screen's DPI): the welcome and finish pages' side
// picture (164 x 314 at 96 DPI) and the other pages' header picture
// (150 x 57), both the gimbal on the banners' sky, the logo beside it.
QImage installerWelcome(QSize size);
QImage installerHeader(QSize size);
} // namespace Banners
