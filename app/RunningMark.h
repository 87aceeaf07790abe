#pragma once

// While the window runs, a named mutex on Windows tells the installer and the
// uninstaller so (packaging/windows/installer.nsi looks for the same name):
// they ask the user to close the window rather than replace or remove files
// it has loaded. Nothing elsewhere.
class RunningMark
{
public:
    // The mutex's name, in the session's namespace.
    static const wchar_t *const Name;

    RunningMark();
    ~RunningMark();
    RunningMark(const RunningMark &) = delete;
    RunningMark &operator=(const RunningMark &) = delete;

private:
    void *handle = nullptr;
};
