#include "app/TaskbarButton.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "app/WindowsTaskbarButton.h"
#endif

std::unique_ptr<TaskbarButton> TaskbarButton::forWindow(QWidget *window)
{
#ifdef Q_OS_WIN
    return WindowsTaskbarButton::create(window);
#else
    Q_UNUSED(window)
    return nullptr;
#endif
}
