#include "app/RunningMark.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

const wchar_t *const RunningMark::Name = L"Vantrel_Tool.Running";

RunningMark::RunningMark()
{
#if defined(Q_OS_WIN)
    // A second window opens the same mutex; it goes when the last one ends.
    handle = CreateMutexW(nullptr, FALSE, Name);
#endif
}

RunningMark::~RunningMark()
{
#if defined(Q_OS_WIN)
    if (handle)
        CloseHandle(handle);
#endif
}
