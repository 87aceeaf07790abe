// The tool's start-up as main() does it, ending after the window's first
// paint: prints the steady-clock time (CLOCK_MONOTONIC, ns) of that moment
// on standard output, for bench_startup.

#include "app/HighDpi.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

// Waits for the window's first paint event; the timer then fires once the
// whole widget tree of that paint is done.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            QTimer::singleShot(0, [] {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen = false;
};

} // namespace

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
