#pragma once

#include <QString>

class MainWindowUi;

// Gives every control of the window its accessible name and description in
// the window's language; the connection button's follow its state. Run again
// whenever the language or the connection state changes: a screen reader
// hears of each change through the events that Qt sends for it.
class AccessibleNames
{
public:
    static void apply(const MainWindowUi &ui, const QString &language, bool connected);
};
