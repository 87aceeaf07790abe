#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <memory>

class QApplication;
class QSize;

// Call before the application object exists, wherever one is made for the
// window: lays the window out in device-independent pixels on a scaled desktop
// and keeps fractional scales (125 %, 150 %) as they are, so the window grows
// with its fonts instead of leaving them too little room.
void enableHighDpiScaling();

// The application object, for a window of this size (device-independent
// pixels) that cannot be laid out smaller: where the window at the desktop's
// scale would not fit the available area of the screen it opens on, made
// again at the scale that fits (fittingScale()), as Qt reads QT_SCALE_FACTOR
// only while it makes the object; its widgets draw without OpenGL
// (Qt::AA_ForceRasterWidgets). Call enableHighDpiScaling() first.
std::unique_ptr<QApplication> makeFittedApplication(int &argc, char **argv, const QSize &window);

// Starts decoding the window's two banner pictures on a thread of their own,
// so that it overlaps the window's making; sharpPixmap() takes them from
// there. Call it once the application object exists, not before: decoding
// reads Qt's list of plugin folders, which the object's making rewrites
// (a crash at start-up on a loaded machine). At most once.
void startDecodingBanners();

// The picture at path at its own size; on a high-density screen drawn from its
// "@2x" twin where there is one, as Qt does for icons and style sheets.
QPixmap sharpPixmap(const QString &path);

// The same for an icon: on Qt 6 an icon made from the file alone is drawn from
// the 100 % picture at 125 % and 150 %.
QIcon sharpIcon(const QString &path);
