#include "app/AccessibleRoles.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QStackedWidget>
#include <QtGlobal>

namespace {

// Object names of the widgets with an interface of their own here.
const char *const StatusLineName = "label_message";
const char *const UpgradeTabName = "pushButton_upload";
const char *const CalibrationTabName = "pushButton_calibration";
const char *const PagesName = "stackedWidget";

// The pages the two tabs show.
constexpr int UpgradePage = 0;
constexpr int CalibrationPage = 1;

// The bridge of Linux screen readers (AT-SPI) presents a notification as
// it is shown; elsewhere the line keeps the role of a plain text.
QAccessible::Role statusRole()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return QAccessible::Notification;
#else
    return QAccessible::StaticText;
#endif
}

class StatusLineAccessible : public QAccessibleWidget
{
public:
    explicit StatusLineAccessible(QLabel *label) : QAccessibleWidget(label, statusRole()) {}

    QString text(QAccessible::Text t) const override
    {
        // Its name is what it says now.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

int tabPage(const QObject *tab)
{
    return tab->objectName() == QLatin1String(UpgradeTabName) ? UpgradePage : CalibrationPage;
}

// A tab button as Qt presents a button, pressed by its action, with the
// checked state of the page it shows.
class TabAccessible : public QAccessibleWidget
{
public:
    explicit TabAccessible(QAbstractButton *tab) : QAccessibleWidget(tab, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty())
            return button()->text();
        return own;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        const auto *pages =
            widget()->window()->findChild<QStackedWidget *>(QString::fromLatin1(PagesName));
        s.checked = pages && pages->currentIndex() == tabPage(widget());
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && widget()->isEnabled())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QString name = object->objectName();
    if (name == QLatin1String(StatusLineName)) {
        if (auto *label = qobject_cast<QLabel *>(object))
            return new StatusLineAccessible(label);
    } else if (name == QLatin1String(UpgradeTabName) || name == QLatin1String(CalibrationTabName)) {
        if (auto *tab = qobject_cast<QAbstractButton *>(object))
            return new TabAccessible(tab);
    }
    return nullptr;
}

} // namespace

void AccessibleRoles::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void AccessibleRoles::present(QLabel *statusLine)
{
    if (statusLine->text().isEmpty() || !statusLine->isVisible())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(statusLine, statusLine->text());
    QAccessible::updateAccessibility(&announcement);
#else
    // Hidden and shown in one turn of the event loop: nothing is painted
    // between, and a screen reader hears the line appear with its text.
    statusLine->hide();
    statusLine->show();
#endif
}

void AccessibleRoles::pagesChanged(QStackedWidget *pages)
{
    for (const char *name : {UpgradeTabName, CalibrationTabName}) {
        QObject *tab = pages->window()->findChild<QObject *>(QString::fromLatin1(name));
        if (!tab)
            continue;
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(tab, changed);
        QAccessible::updateAccessibility(&event);
    }
}
