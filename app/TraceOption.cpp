#include "app/TraceOption.h"

namespace {

const QString Option = QStringLiteral("--trace");

} // namespace

QString TraceOption::file(const QStringList &arguments, bool *missing)
{
    QString found;
    *missing = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        if (word == Option) {
            // The next word is the file, whatever it looks like.
            found = arguments.value(++i);
            *missing = found.isEmpty();
        } else if (word.startsWith(Option + QLatin1Char('='))) {
            found = word.mid(Option.size() + 1);
            *missing = found.isEmpty();
        }
    }
    return found;
}
