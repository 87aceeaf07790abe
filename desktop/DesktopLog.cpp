/*
 * Gives the category declared in the header its one definition.
 */
#include "desktop/DesktopLog.h"

Q_LOGGING_CATEGORY(desktopLog, "vantrel.desktop")
