#pragma once

#include <QImage>

// The 920 x 260 pictures at the top of the upgrade and calibration pages.
namespace Banners {
// A computer joined by a USB cable to the gimbal.
QImage upgrade();
// The gimbal from the front and from the side, standing square to the table.
QImage calibration();
} // namespace Banners
