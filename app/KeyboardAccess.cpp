#include "app/KeyboardAccess.h"

#include "app/AccessibleRoles.h"
#include "app/FocusMark.h"
#include "app/MainWindowUi.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>

namespace {

// Indexes of the stacked pages.
constexpr int UpgradePage = 0;
constexpr int CalibrationPage = 1;
constexpr int HelpPage = 2;

} // namespace

KeyboardAccess::KeyboardAccess(QMainWindow *window, const MainWindowUi &ui)
    : QObject(window), window(window), ui(ui), mark(new FocusMark(window))
{
    // The cautions are read as one text; a screen reader and Tab reach them.
    ui.label_17->setFocusPolicy(Qt::TabFocus);
    setTabOrder();
    addShortcuts();
    connect(ui.stackedWidget, &QStackedWidget::currentChanged, this, &KeyboardAccess::pageShown);
    pageShown(ui.stackedWidget->currentIndex());
    connect(qApp, &QApplication::focusChanged, this, &KeyboardAccess::showMark);
    qApp->installEventFilter(this);
}

QList<QWidget *> KeyboardAccess::tabOrder() const
{
    return {ui.pushButton_connect,
            ui.comboBox_2,
            ui.pushButton,
            ui.pushButton_min,
            ui.pushButton_close,
            ui.pushButton_upload,
            ui.pushButton_calibration,
            ui.pushButton_selectfile,
            ui.pushButton_upload_2,
            ui.pushButton_imu,
            ui.label_17};
}

void KeyboardAccess::setTabOrder()
{
    const QList<QWidget *> order = tabOrder();
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
    // Tab passes the bar by; from it, while it holds the focus during a
    // job, Tab goes on as from Start Upgrading.
    QWidget::setTabOrder(ui.pushButton_upload_2, ui.progressBar_calibration);
    QWidget::setTabOrder(ui.progressBar_calibration, ui.pushButton_imu);
}

void KeyboardAccess::addShortcuts()
{
    const auto add = [this](const QKeySequence &keys, void (KeyboardAccess::*action)()) {
        auto *shortcut = new QShortcut(keys, window);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Tab), &KeyboardAccess::otherTab);
    // Shift turns Tab into Backtab on some platforms and not on others.
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), &KeyboardAccess::otherTab);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), &KeyboardAccess::otherTab);
    add(QKeySequence(Qt::Key_F1), &KeyboardAccess::showHelp);
    leaveHelpKey = add(QKeySequence(Qt::Key_Escape), &KeyboardAccess::leaveHelp);
    chooseFileKey = add(QKeySequence(Qt::CTRL | Qt::Key_O), &KeyboardAccess::chooseFile);
}

void KeyboardAccess::pageShown(int index)
{
    if (index == UpgradePage || index == CalibrationPage)
        tabPage = index;
    // Elsewhere these keys stay free for whatever else wants them.
    leaveHelpKey->setEnabled(index == HelpPage);
    chooseFileKey->setEnabled(index == UpgradePage);
    AccessibleRoles::pagesChanged(ui.stackedWidget);
}

QWidget *KeyboardAccess::firstControl(int page) const
{
    QWidget *const shown = ui.stackedWidget->widget(page);
    for (QWidget *control : tabOrder()) {
        if (shown->isAncestorOf(control) && control->isEnabled() && control->isVisibleTo(shown))
            return control;
    }
    return nullptr;
}

void KeyboardAccess::focusAhead(QWidget *destination)
{
    // Qt hides a page before it shows the next, and the focus on the hidden
    // page first goes to the next control outside it (the connection
    // button), which a screen reader announces. Given its place on the
    // coming page before the switch, the focus moves once.
    if (destination && destination->isEnabled() && QApplication::focusWidget() != destination)
        destination->setFocus(Qt::ShortcutFocusReason);
}

void KeyboardAccess::otherTab()
{
    // From the help page, onwards from the page it was opened on.
    const int next = tabPage == UpgradePage ? CalibrationPage : UpgradePage;
    if (ui.stackedWidget->currentWidget()->isAncestorOf(QApplication::focusWidget()))
        focusAhead(firstControl(next));
    (next == CalibrationPage ? ui.pushButton_calibration : ui.pushButton_upload)->click();
}

void KeyboardAccess::showHelp()
{
    if (ui.stackedWidget->currentIndex() != HelpPage)
        beforeHelp = QApplication::focusWidget();
    focusAhead(ui.label_17);
    ui.pushButton->click();
    ui.label_17->setFocus(Qt::ShortcutFocusReason);
}

void KeyboardAccess::leaveHelp()
{
    const QPointer<QWidget> back = beforeHelp;
    beforeHelp = nullptr;
    const int page = tabPage;
    // Help hides the bar, the page shows it again: shown a moment early, it
    // can take the focus before the switch.
    if (back == ui.progressBar_calibration)
        back->show();
    focusAhead(back && back->isEnabled() ? back.data() : firstControl(page));
    (page == UpgradePage ? ui.pushButton_upload : ui.pushButton_calibration)->click();
    // Should it not show on the page after all, the page's first control.
    QWidget *const focused = QApplication::focusWidget();
    if (!focused || !focused->isVisible())
        focusAhead(firstControl(page));
}

void KeyboardAccess::jobStarting(QWidget *control)
{
    jobControl = control;
    if (window->focusWidget() == control)
        ui.progressBar_calibration->setFocus(Qt::OtherFocusReason);
}

void KeyboardAccess::jobEnded()
{
    const QPointer<QWidget> control = jobControl;
    jobControl = nullptr;
    if (control && control->isEnabled() && control->isVisible() &&
        window->focusWidget() == ui.progressBar_calibration)
        control->setFocus(Qt::OtherFocusReason);
}

void KeyboardAccess::chooseFile()
{
    if (ui.pushButton_selectfile->isEnabled())
        ui.pushButton_selectfile->click();
}

bool KeyboardAccess::inWindow(QObject *object) const
{
    return object && object->isWidgetType() && static_cast<QWidget *>(object)->window() == window;
}

void KeyboardAccess::showMark()
{
    // Qt's own styles dress a control reached by keyboard in their own
    // colours; the ring is the window's one mark, and the control keeps the
    // look a click gives it.
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    // Only controls: the stacked widget hands the focus to a page that has none.
    QWidget *const focused = QApplication::focusWidget();
    const bool control = inWindow(focused) && ((focused->focusPolicy() & Qt::TabFocus) ||
                                               focused == ui.progressBar_calibration);
    mark->follow(keyboardInUse && control ? focused : nullptr);
}

bool KeyboardAccess::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Qt would start on the first control it made, Start Upgrading. Not
        // before the window is shown: setting its flags drops the focus.
        if (watched == window && !window->focusWidget())
            ui.pushButton_connect->setFocus(Qt::OtherFocusReason);
        break;
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        if (inWindow(watched) && !keyboardInUse) {
            keyboardInUse = true;
            showMark();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (inWindow(watched) && keyboardInUse) {
            keyboardInUse = false;
            showMark();
        }
        break;
    default:
        break;
    }

    if (event->type() == QEvent::KeyPress) {
        // Qt presses a button with Enter only in dialogs; the window does too.
        auto *const key = static_cast<QKeyEvent *>(event);
        auto *const button = qobject_cast<QPushButton *>(watched);
        if (button && inWindow(button) &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            if (modifiers == Qt::NoModifier) {
                // Held down, Enter would start one upgrade per repeat.
                if (!key->isAutoRepeat() && button->isEnabled())
                    button->click();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
