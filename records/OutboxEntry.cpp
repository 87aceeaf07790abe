#include "records/OutboxEntry.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// What stands between the URL and the record: inside a JSON string a quote
// is always escaped, so the first one of these is the record's start.
const QByteArray RecordMember = QByteArrayLiteral(",\"record\":");

} // namespace

QByteArray OutboxEntry::jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return (out + QLatin1Char('"')).toUtf8();
}

QByteArray OutboxEntry::line() const
{
    return "{\"id\":" + jsonString(id) + ",\"url\":" + jsonString(url) + RecordMember + record +
           "}\n";
}

bool OutboxEntry::parse(const QByteArray &line, OutboxEntry *entry)
{
    const QByteArray text = line.trimmed();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    const int start = text.indexOf(RecordMember);
    if (!object.value(QLatin1String("id")).isString() ||
        !object.value(QLatin1String("url")).isString() ||
        !object.value(QLatin1String("record")).isObject() || start < 0 || !text.endsWith('}'))
        return false;
    entry->id = object.value(QLatin1String("id")).toString();
    entry->url = object.value(QLatin1String("url")).toString();
    entry->record =
        text.mid(start + RecordMember.size(), text.size() - 1 - start - RecordMember.size());
    return !entry->id.isEmpty();
}
