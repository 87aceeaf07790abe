// The yardstick of the tool's start-up: a bare Qt Widgets program that shows
// one 920 x 600 label and ends after its first paint, printing that moment
// as startup_probe does.

#include "bench/FirstPaint.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int code;
    {
        FirstPaint probe;
        QLabel label(QStringLiteral("Vantrel"));
        label.resize(920, 600);
        label.installEventFilter(&probe);
        label.show();
        code = app.exec();
    }
    return code;
}
