#pragma once

#include "app/TaskbarButton.h"

struct ITaskbarList3;

// TaskbarButton through the shell's ITaskbarList3 (Windows 7 and later).
class WindowsTaskbarButton : public TaskbarButton
{
public:
    // Null when the shell offers no taskbar list (no Explorer running).
    static std::unique_ptr<TaskbarButton> create(QWidget *window);
    ~WindowsTaskbarButton() override;

    void setState(State state) override;
    void setProgress(int percent) override;

private:
    WindowsTaskbarButton(QWidget *window, ITaskbarList3 *list) : window(window), list(list) {}

    QWidget *window;
    ITaskbarList3 *list;
};
