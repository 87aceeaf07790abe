#pragma once

#include <QString>

// Texts that a gimbal or a device chooses are shown, never obeyed: a control
// character (C0, DEL or C1) would act on a terminal (clear it, set its
// title) or forge a line of its own, so it appears as \xNN; a backslash is
// doubled so that an escape cannot be faked.
QString printableText(const QString &text);

// The same on one line of a file read by people, where a doubled backslash
// would only make Windows paths harder to read: control characters as \xNN,
// backslashes as they are.
QString oneLineText(const QString &text);
