#pragma once

#include <QLoggingCategory>

// The desktop layer's debug lines, category "vantrel.desktop"; vantrel-cli
// turns them off with the others.
Q_DECLARE_LOGGING_CATEGORY(desktopLog)
