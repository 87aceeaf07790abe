// The tool's start-up as main() does it, ending after the window's first
// paint: prints the steady-clock time (CLOCK_MONOTONIC, ns) of that moment
// on standard output, for bench_startup.

#include "app/HighDpi.h"
#include "app/MainWindow.h"
#include "bench/FirstPaint.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    enableHighDpiScaling();
    QApplication app(argc, argv);
    int code;
    {
        FirstPaint probe;
        MainWindow window;
        window.installEventFilter(&probe);
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.show();
        code = app.exec();
    }
    return code;
}
