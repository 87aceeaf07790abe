#pragma once

#include <QImage>

// The 920 x 260 pictures at the top of the upgrade and calibration pages, drawn
// scale pixels to the unit.
namespace Banners {
// A computer joined by a USB cable to the gimbal.
QImage upgrade(int scale);
// The gimbal from the front and from the side, standing square to the table.
QImage calibration(int scale);
} // namespace Banners
