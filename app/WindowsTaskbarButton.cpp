/*
 * Shows a window's state and progress on its taskbar button through the shell's ITaskbarList3.
 * create() obtains and initialises the COM object and passes its one reference to the new button,
 * whose destructor releases it. The setters ask the widget for its native handle at each call and
 * keep no copy.
 */
#include "app/WindowsTaskbarButton.h"

#include <QWidget>

// Before the shell's header, which needs its types.
#include <windows.h>

#include <shobjidl.h>

namespace {

HWND handle(QWidget *window)
{
    return reinterpret_cast<HWND>(window->winId());
}

} // namespace

std::unique_ptr<TaskbarButton> WindowsTaskbarButton::create(QWidget *window)
{
    // COM is already set up on the window's thread by Qt's Windows platform.
    ITaskbarList3 *list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void **>(&list))))
        return nullptr;
    if (FAILED(list->HrInit())) {
        // No button has taken the reference yet, so it is given back here.
        list->Release();
        return nullptr;
    }
    return std::unique_ptr<TaskbarButton>(new WindowsTaskbarButton(window, list));
}

WindowsTaskbarButton::~WindowsTaskbarButton()
{
    list->Release();
}

void WindowsTaskbarButton::setState(State state)
{
    // A state other than Normal or Error takes the progress display off the button.
    TBPFLAG flag = TBPF_NOPROGRESS;
    if (state == State::Normal)
        flag = TBPF_NORMAL;
    else if (state == State::Error)
        flag = TBPF_ERROR;
    list->SetProgressState(handle(window), flag);
}

void WindowsTaskbarButton::setProgress(int percent)
{
    // Without the lower bound, -5 would become a huge unsigned value; 150 is sent as 100.
    list->SetProgressValue(handle(window), ULONGLONG(qBound(0, percent, 100)), 100);
}
