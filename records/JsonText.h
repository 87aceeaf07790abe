#pragma once

#include <QByteArray>
#include <QString>

// JSON written by hand where its bytes must stay as they are (a record is
// kept and sent byte for byte), for the report's records and the outbox's
// lines alike.
namespace JsonText {

// text as a JSON string in UTF-8, quotes included: '"' and '\' escaped,
// control characters as \u00XX, everything else as it is.
QByteArray string(const QString &text);

} // namespace JsonText
