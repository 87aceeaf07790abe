#pragma once

#include <memory>

class QWidget;

// The window's button on the Windows taskbar as an upgrade's progress bar
// (ITaskbarList3): a seam, so that tests see what it is told anywhere.
class TaskbarButton
{
public:
    enum class State { None, Normal, Error };

    virtual ~TaskbarButton() = default;
    virtual void setState(State state) = 0;
    // percent of 100; shown while the state is Normal or Error.
    virtual void setProgress(int percent) = 0;

    // The button of window on Windows; null elsewhere, where there is none.
    static std::unique_ptr<TaskbarButton> forWindow(QWidget *window);
};
