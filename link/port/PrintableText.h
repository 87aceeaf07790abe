#pragma once

#include <QString>

// Texts that a gimbal or a device chooses are shown, never obeyed: a control
// character (C0, DEL or C1) would act on a terminal (clear it, set its
// title) or forge a line of its own, so it appears as \xNN; a backslash is
// doubled so that an escape cannot be faked.
QString printableText(const QString &text);
