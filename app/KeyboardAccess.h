#pragma once

#include <QObject>
#include <QPointer>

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
// the window looks the same as ever to whoever uses the mouse. F1 takes the
// focus to the cautions, which Tab reaches too, and Esc brings it back to
// where it was. A job that disables the focused control keeps the focus on
// its page, on the progress bar.
class KeyboardAccess : public QObject
{
    Q_OBJECT
public:
    KeyboardAccess(QMainWindow *window, const MainWindowUi &ui);

    // The controls in the order Tab visits them, pages' own ones last.
    QList<QWidget *> tabOrder() const;
    FocusMark *focusMark() const { return mark; }

    // Before a job disables control: if it has the focus, the focus goes to
    // the progress bar, not to the next control (the connection button,
    // whose Space would disconnect). Once the job has ended, it returns to
    // control if that is enabled again; otherwise it stays on the bar.
    void jobStarting(QWidget *control);
    void jobEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setTabOrder();
    void addShortcuts();
    void pageShown(int index);
    // The first control Tab reaches on page that can take the focus, or null.
    QWidget *firstControl(int page) const;
    void focusAhead(QWidget *destination);
    void otherTab();
    void showHelp();
    void leaveHelp();
    void chooseFile();
    void showMark();
    bool inWindow(QObject *object) const;

    QMainWindow *const window;
    const MainWindowUi &ui;
    FocusMark *const mark;
    QShortcut *leaveHelpKey = nullptr;
    QShortcut *chooseFileKey = nullptr;
    // The control that started the running job, while it runs.
    QPointer<QWidget> jobControl;
    // What had the focus when F1 opened the help page; Esc returns to it.
    QPointer<QWidget> beforeHelp;
    // The tab page (0 upgrade, 1 calibration) shown last; help returns to it.
    int tabPage = 0;
    // From a key press in the window until the next mouse press there.
    bool keyboardInUse = false;
};
