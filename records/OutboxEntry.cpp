#include "records/OutboxEntry.h"

#include "records/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// What stands between the URL and the record: inside a JSON string a quote
// is always escaped, so the first one of these is the record's start.
const QByteArray RecordMember = QByteArrayLiteral(",\"record\":");

} // namespace

QByteArray OutboxEntry::line() const
{
    return "{\"id\":" + JsonText::string(id) + ",\"url\":" + JsonText::string(url) + RecordMember +
           record + "}\n";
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
