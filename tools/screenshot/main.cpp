// Shows the main window as the tool starts it and saves what it draws.
// The language comes from languageConfig.ini in the working directory,
// exactly as for the tool itself.

#include "app/MainWindow.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

namespace {

// Long enough for the window to be mapped and painted on a virtual display.
constexpr int SettleMs = 800;

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel_screenshot OUTPUT.png\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);

    MainWindow window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.show();

    int code = 1;
    QTimer::singleShot(SettleMs, &window, [&] {
        if (window.grab().save(output, "PNG"))
            code = 0;
        else
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
        app.quit();
    });
    app.exec();
    return code;
}
