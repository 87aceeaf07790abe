/* Lists the controls of a shown window of another program, for the Windows
 * tests under Wine (scripts/windows/installer.sh), whose dialogs are no X
 * windows of their own:
 *     wincontrols.exe TITLE
 * finds the first visible top-level window whose title begins with TITLE and
 * prints, for each visible control inside it, a line
 *     X Y WIDTH HEIGHT CLASS [checked|unchecked]
 * (its place in the window's client area, in pixels; the state of a check
 * box or radio button) and then its text, as
 * UTF-8, each line of it on a line of its own starting with a tab. Exit
 * status 1 when no such window is shown. Built with MinGW:
 *     x86_64-w64-mingw32-gcc -municode -O2 -o wincontrols.exe wincontrols.c
 */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

static const wchar_t *wanted;
static HWND found;

static BOOL CALLBACK matchTitle(HWND window, LPARAM unused)
{
    wchar_t title[512];
    (void)unused;
    if (!IsWindowVisible(window) || !GetWindowTextW(window, title, 512))
        return TRUE;
    if (wcsncmp(title, wanted, wcslen(wanted)) != 0)
        return TRUE;
    found = window;
    return FALSE;
}

static void printUtf8(const wchar_t *text)
{
    char line[4 * 8192];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, line, sizeof line, NULL, NULL) > 0)
        fputs(line, stdout);
}

static BOOL CALLBACK printControl(HWND control, LPARAM unused)
{
    wchar_t kind[128], text[4096];
    RECT box;
    POINT origin = {0, 0};
    DWORD_PTR answer = 0; /* what a message returns */
    (void)unused;
    if (!IsWindowVisible(control))
        return TRUE;
    GetClassNameW(control, kind, 128);
    GetWindowRect(control, &box);
    ClientToScreen(found, &origin);
    printf("%ld %ld %ld %ld ", box.left - origin.x, box.top - origin.y, box.right - box.left,
           box.bottom - box.top);
    printUtf8(kind);
    /* A check box or radio button: whether it is ticked. */
    if (_wcsicmp(kind, L"Button") == 0) {
        switch (GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            if (SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer))
                fputs(answer == BST_CHECKED ? " checked" : " unchecked", stdout);
            break;
        }
    }
    /* Another program's control gives its text only to WM_GETTEXT. */
    text[0] = 0;
    if (SendMessageTimeoutW(control, WM_GETTEXT, 4096, (LPARAM)text, SMTO_ABORTIFHUNG, 2000,
                            &answer)) {
        text[answer < 4096 ? answer : 4095] = 0;
    }
    /* Each line of the text behind a tab. */
    wchar_t lines[2 * 4096 + 4];
    size_t at = 0;
    lines[at++] = L'\n';
    lines[at++] = L'\t';
    for (const wchar_t *c = text; *c; ++c) {
        if (*c == L'\r')
            continue;
        lines[at++] = *c;
        if (*c == L'\n')
            lines[at++] = L'\t';
    }
    lines[at++] = L'\n';
    lines[at] = 0;
    printUtf8(lines);
    return TRUE;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        fputs("usage: wincontrols.exe TITLE\n", stderr);
        return 2;
    }
    wanted = argv[1];
    EnumWindows(matchTitle, 0);
    if (!found) {
        fputs("wincontrols.exe: no such window is shown\n", stderr);
        return 1;
    }
    EnumChildWindows(found, printControl, 0);
    return 0;
}
