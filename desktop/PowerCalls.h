#pragma once

#include <cstdint>

// The Windows calls that keep the computer awake and hold a shut-down back,
// in plain types: the system's on Windows, and a test's anywhere, so that
// what KeepAwake asks of Windows is seen without Windows.
struct PowerCalls
{
    // SetThreadExecutionState's flags.
    static constexpr std::uint32_t Continuous = 0x80000000u;     // ES_CONTINUOUS
    static constexpr std::uint32_t SystemRequired = 0x00000001u; // ES_SYSTEM_REQUIRED

    // SetThreadExecutionState: the previous state, 0 when it failed.
    std::uint32_t (*setThreadExecutionState)(std::uint32_t flags) = nullptr;
    // ShutdownBlockReasonCreate / ShutdownBlockReasonDestroy on a top-level
    // window (an HWND); false when they failed.
    bool (*shutdownBlockReasonCreate)(void *window, const wchar_t *reason) = nullptr;
    bool (*shutdownBlockReasonDestroy)(void *window) = nullptr;

    // The system's own on Windows; none elsewhere.
    static const PowerCalls *system();
};
