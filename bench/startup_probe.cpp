// The tool's start-up as main() does it, ending after the window's first
// paint: prints the steady-clock time (CLOCK_MONOTONIC, ns) of that moment
// on standard output, for bench_startup.

#include "app/HighDpi.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "app/SingleWindow.h"
#include "app/WindowPlacement.h"
#include "bench/FirstPaint.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    enableHighDpiScaling();
    const std::unique_ptr<QApplication> app = makeFittedApplication(
        argc, argv, QSize(MainWindowUi::WindowWidth, MainWindowUi::WindowHeight));
    // As main() does, under a name of the probe's own.
    SingleWindow single(QStringLiteral("vantrel-startup-probe"));
    if (single.handOver(QCoreApplication::arguments().mid(1)))
        return 1;
    startDecodingBanners();
    int code;
    {
        FirstPaint probe;
        MainWindow window;
        window.installEventFilter(&probe);
        window.setWindowFlags(Qt::FramelessWindowHint);
        placeOnScreen(&window);
        window.show();
        single.serve(&window);
        code = QApplication::exec();
    }
    return code;
}
