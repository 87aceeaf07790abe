#pragma once

#include <QLoggingCategory>

// The link layer's debug lines, category "vantrel.link"; vantrel-cli turns
// them off.
Q_DECLARE_LOGGING_CATEGORY(linkLog)
