#pragma once

#include <QObject>

class FocusMark;
class MainWindowUi;
class QMainWindow;
class QShortcut;
class QWidget;

// The window without a mouse: Tab and Shift+Tab in reading order, Enter and
// Space press the focused button, and the shortcuts Ctrl+Tab and
// Ctrl+Shift+Tab (the other tab), F1 (help), Esc (back from help) and Ctrl+O
// (the file dialog on the upgrade page). Each shortcut clicks the button a
// mouse would, so a key does exactly what that click does. The focus mark
// shows from the first key press on and goes with the next mouse press, so
// the window looks the same as ever to whoever uses the mouse.
class KeyboardAccess : public QObject
{
    Q_OBJECT
public:
    KeyboardAccess(QMainWindow *window, const MainWindowUi &ui);

    // The controls in the order Tab visits them, pages' own ones last.
    QList<QWidget *> tabOrder() const;
    FocusMark *focusMark() const { return mark; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setTabOrder();
    void addShortcuts();
    void pageShown(int index);
    void otherTab();
    void leaveHelp();
    void chooseFile();
    void showMark();
    bool inWindow(QObject *object) const;

    QMainWindow *const window;
    const MainWindowUi &ui;
    FocusMark *const mark;
    QShortcut *leaveHelpKey = nullptr;
    QShortcut *chooseFileKey = nullptr;
    // The tab page (0 upgrade, 1 calibration) shown last; help returns to it.
    int tabPage = 0;
    // From a key press in the window until the next mouse press there.
    bool keyboardInUse = false;
};
