/*
 * Supplies the function table KeepAwake works through: thin wrappers over the Win32 calls on
 * Windows, a null pointer elsewhere.
 */
#include "desktop/PowerCalls.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>

namespace {

std::uint32_t setState(std::uint32_t flags)
{
    return SetThreadExecutionState(EXECUTION_STATE(flags));
}

bool createReason(void *window, const wchar_t *reason)
{
    return ShutdownBlockReasonCreate(HWND(window), reason) != FALSE;
}

bool destroyReason(void *window)
{
    return ShutdownBlockReasonDestroy(HWND(window)) != FALSE;
}

} // namespace

const PowerCalls *PowerCalls::system()
{
    static_assert(Continuous == ES_CONTINUOUS && SystemRequired == ES_SYSTEM_REQUIRED,
                  "the flags as Windows defines them");
    // Static, so the pointer handed out stays valid after the return and each call gives the same
    // table.
    static const PowerCalls calls{setState, createReason, destroyReason};
    return &calls;
}
#else
const PowerCalls *PowerCalls::system()
{
    return nullptr;
}
#endif
