#pragma once

class QLabel;
class QStackedWidget;

// What Qt's own accessible objects do not tell a screen reader about the
// window: the status line is a notification, whose every new text a screen
// reader presents as it appears (Qt 5 has no announcement event, and a name
// change on an unfocused label is not presented); the two tab buttons are
// checked while their page is shown, and neither is while help is.
class AccessibleRoles
{
public:
    // Once, after the application object exists: Qt asks the factories
    // installed last first, its own widgets' included.
    static void install();

    // Presents the status line's current text to screen readers, as it
    // appears: shown again, it tells them so. Nothing for an empty line.
    static void present(QLabel *statusLine);

    // The pages changed: the tabs' checked states follow.
    static void pagesChanged(QStackedWidget *pages);
};
