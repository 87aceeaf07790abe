// Shows the main window as the tool starts it and saves what it draws:
//   vantrel_screenshot OUTPUT.png [upgrade|calibration|help [CONTROL]]
// The page defaults to the upgrade page the window starts on; the others are
// reached by pressing their tab or help button. With CONTROL (an object name)
// the Tab key is pressed until that control has the focus, as a keyboard
// user reaches it. The language comes from languageConfig.ini in the working
// directory, exactly as for the tool itself.

#include "app/HighDpi.h"
#include "app/MainWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

// Long enough for the window to be mapped and painted on a virtual display.
constexpr int SettleMs = 800;
// More Tab presses than the window has controls.
constexpr int MaxTabs = 20;

// The button that shows a page; null for the start page, empty when unknown.
const char *pageButton(const char *page)
{
    if (!page || std::strcmp(page, "upgrade") == 0)
        return nullptr;
    if (std::strcmp(page, "calibration") == 0)
        return "pushButton_calibration";
    if (std::strcmp(page, "help") == 0)
        return "pushButton";
    return "";
}

} // namespace

int main(int argc, char *argv[])
{
    enableHighDpiScaling();
    QApplication app(argc, argv);
    const char *button = argc >= 3 ? pageButton(argv[2]) : nullptr;
    if (argc < 2 || argc > 4 || (button && !*button)) {
        std::fprintf(stderr, "usage: vantrel_screenshot OUTPUT.png [upgrade|calibration|help "
                             "[CONTROL]]\n");
        return 2;
    }
    const QString focus = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString output = QString::fromLocal8Bit(argv[1]);

    MainWindow window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.show();
    if (button) {
        auto *page = window.findChild<QPushButton *>(QString::fromLatin1(button));
        if (!page) {
            std::fprintf(stderr, "the window has no button %s\n", button);
            return 1;
        }
        page->click();
    }

    // The keys go where a keyboard user's go: to the active window.
    if (!focus.isEmpty())
        window.activateWindow();
    int code = 1;
    QTimer::singleShot(SettleMs, &window, [&] {
        for (int i = 0; i < MaxTabs && !focus.isEmpty(); ++i) {
            QWidget *const focused = QApplication::focusWidget();
            if (i > 0 && focused && focused->objectName() == focus)
                break;
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(focused ? focused : &window, &tab);
        }
        QWidget *const focused = QApplication::focusWidget();
        if (!focus.isEmpty() && (!focused || focused->objectName() != focus)) {
            std::fprintf(stderr, "Tab does not reach %s\n", argv[3]);
            app.quit();
            return;
        }
        if (window.grab().save(output, "PNG"))
            code = 0;
        else
            std::fprintf(stderr, "cannot write %s\n", argv[1]);
        app.quit();
    });
    app.exec();
    return code;
}
