#include "app/HighDpi.h"
#include "app/MainWindow.h"
#include "app/RunningMark.h"

#include "VantrelVersion.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The library's debug lines carry a category, so that vantrel-cli can
    // silence them; the tool's debug log shows each line as written.
    qSetMessagePattern(QStringLiteral("%{message}"));
    enableHighDpiScaling();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTREL_VERSION));
    const RunningMark running;
    int code;
    {
        MainWindow window;
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.show();
        code = app.exec();
    }
    return code;
}
